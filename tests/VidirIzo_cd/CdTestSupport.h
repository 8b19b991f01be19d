// Disc images and virtual drives for the CD tests.
#pragma once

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
        std::string tmpl = (std::filesystem::temp_directory_path() / "halvio-cd-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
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
