// Disc images and virtual drives for the CD tests.
#pragma once

#include "tests/support/TestFolder.h"

#include "platform/devices/CdImage.h"
#include "platform/devices/ScsiClock.h"
#include "platform/devices/VirtualDrive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cdtest {

class TempDir {
public:
    TempDir()
    {
        path_ = testsupport::MakeTestFolder("halvio-cd");
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string MakeImage(const TempDir& dir, const std::string& name,
                             const std::vector<platform::CdImageTrackSpec>& tracks)
{
    std::string cue = dir.File(name + ".cue");
    std::string error;
    EXPECT_TRUE(platform::WriteCdImage(cue, tracks, &error)) << error;
    return cue;
}

inline std::vector<platform::CdImageTrackSpec> Tracks(std::initializer_list<long> seconds,
                                                      platform::CdFill fill = platform::CdFill::Noise)
{
    std::vector<platform::CdImageTrackSpec> out;
    std::uint32_t seed = 1;
    for (long s : seconds) out.push_back({fill, s * 75, 1, seed++});
    return out;
}

// The bytes the image holds from lba on.
inline std::vector<std::uint8_t> ImageBytes(const std::string& cue, long lba, long count)
{
    std::string error;
    auto img = platform::CdImage::Open(cue, &error);
    std::vector<std::uint8_t> out(static_cast<size_t>(count) * platform::kCdSectorBytes);
    EXPECT_TRUE(img && img->ReadSectors(lba, count, out.data())) << error;
    return out;
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace cdtest

#include "VidirIzo/AspiBus.h"
#include "VidirIzo/AudioTrace.h"
#include "VidirIzo/CDHal.h"
#include "VidirIzo/SoundBufferCirc.h"
#include "VLKError.h"

#include <mutex>

namespace cdtest {

// A program folder of its own, no real drives, virtual drives added by the test, and a clock
// the test drives. Every bus and drive reference is dropped by the end of each test, so the
// next test's bus sees its own drives.
class CdBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("HALVIO_PROGRAM_DIR", dir.Path().c_str(), 1);
        SetErrorLogDirectory(dir.Path().c_str());
        platform::SetRealCdDrivesEnabled(false);
        platform::ClearVirtualCdDrives();
    }
    void TearDown() override
    {
        platform::ClearVirtualCdDrives();
        ::unsetenv("HALVIO_PROGRAM_DIR");
    }

    std::shared_ptr<platform::VirtualDrive> AddDrive(const std::string& cue, const platform::VirtualDriveDescription& d,
                                                     const std::string& node = "")
    {
        std::string error;
        auto v = platform::VirtualDrive::Create(node.empty() ? "vcd" + std::to_string(count_++) : node, cue, d, &error);
        EXPECT_TRUE(v) << error;
        if (v) platform::AddVirtualCdDrive(v);
        return v;
    }

    // The drive object of adapter n.
    CCDHal* Open(int adapter = 0)
    {
        CASPIBus* bus = GetASPIBus();
        if (!bus) return nullptr;
        CCDHal* hal = CCDHal::Create(bus, MakeCDDeviceId(adapter, 0, 0));
        bus->Release();
        return hal;
    }

    TempDir dir;
    platform::ManualDriveClock clock;
    platform::ScopedCdClock useClock{clock};

private:
    int count_ = 0;
};

// Drops a reference when the scope ends.
template <typename T>
struct Ref {
    T* p;
    explicit Ref(T* x) : p(x) {}
    ~Ref()
    {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
};

// Everything a producer delivers, as a consumer would take it; *hr is the first failure.
inline std::vector<BYTE> RipProducer(IAudioProducer* p, HRESULT* hr = nullptr)
{
    std::vector<BYTE> out;
    if (hr) *hr = E_FAIL;
    if (!p) return out;
    AudioStreamInfo info;
    p->GetFormat(&info.format);
    CSoundBufferCirc* sb = CSoundBufferCirc::Create(info, 2000);
    if (hr) *hr = S_OK;
    for (int pass = 0; pass < 100000; ++pass) {
        HRESULT r = p->ReadToBuffer(nullptr, sb, 0);
        sb->Lock(__FILE__, __LINE__, 1000);
        LONG used = sb->GetUsed();
        size_t at = out.size();
        out.resize(at + static_cast<size_t>(used));
        sb->Read(out.data() + at, used);
        bool ended = sb->IsEnded();
        sb->Unlock();
        if (r != S_OK) {
            if (hr) *hr = r;
            break;
        }
        if (ended) break;
    }
    sb->Release();
    return out;
}

// The engine's trace lines while it lives.
class TraceLog {
public:
    TraceLog()
    {
        SetAudioTraceWatcher([this](const std::string& s) {
            std::lock_guard g(m_);
            lines_.push_back(s);
        });
    }
    ~TraceLog() { SetAudioTraceWatcher(nullptr); }
    bool Has(const std::string& what)
    {
        std::lock_guard g(m_);
        for (const auto& l : lines_)
            if (l.find(what) != std::string::npos) return true;
        return false;
    }

private:
    std::mutex m_;
    std::vector<std::string> lines_;
};

}  // namespace cdtest
