// The engine under test: a program folder of its own, the virtual sound card, virtual CD
// drives added by the test, and a window that collects the engine's events.
#pragma once

#include "tests/VidirIzo_audio/AudioTestUtil.h"
#include "tests/VidirIzo_audio/TraceCapture.h"
#include "tests/VidirIzo_cd/CdTestSupport.h"

#include "VidirIzo/AudioInterface.h"
#include "platform/core/Window.h"

#include <chrono>
#include <functional>
#include <thread>

namespace enginetest {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HALVIO_PROGRAM_DIR", dir.path().c_str(), 1);
    platform::SetRealCdDrivesEnabled(false);
    platform::ClearVirtualCdDrives();
    VirtualSoundCard::Install(card);
    window = CreateMessageWindow([this](HWND, UINT msg, WPARAM code, LPARAM value) -> LRESULT {
      if (msg == WM_AUDIO_NOTIFY) events.emplace_back(static_cast<int>(code), value);
      return 0;
    });
  }
  void TearDown() override {
    if (audio) audio->Release();
    audio = nullptr;
    DestroyWindow(window);
    VirtualSoundCard::Install(nullptr);
    platform::ClearVirtualCdDrives();
    ::unsetenv("HALVIO_PROGRAM_DIR");
  }

  // The engine, reporting to the test's window.
  void Start() {
    audio = GetAudioInterface();
    ASSERT_NE(audio, nullptr);
    audio->SetNotifyWindow(window, WM_AUDIO_NOTIFY);
  }
  CAudioComposer* Engine() const { return audio->Composer(); }

  std::shared_ptr<platform::VirtualDrive> AddDrive(const std::string& cue, platform::VirtualDriveDescription d = {}) {
    std::string error;
    auto drive = platform::VirtualDrive::Create("vcd" + std::to_string(drives_++), cue, d, &error);
    EXPECT_TRUE(drive) << error;
    if (drive) platform::AddVirtualCdDrive(drive);
    return drive;
  }

  // Serves the window until pred holds; false after timeoutMs.
  bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      PumpMessages();
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  int Count(int code, LPARAM value = -1) const {
    int n = 0;
    for (const auto& [c, v] : events) n += c == code && (value == -1 || v == value);
    return n;
  }
  bool WaitEvent(int code, LPARAM value = -1, int timeoutMs = 10000) {
    return WaitFor([&] { return Count(code, value) > 0; }, timeoutMs);
  }
  // Lets the window take what is posted within ms.
  void Settle(int ms) {
    WaitFor([] { return false; }, ms);
  }

  // Keeps the command worker from taking lines, so that the test sees what is queued.
  struct HoldCommands {
    explicit HoldCommands(CAudioComposer* c) : composer(c) {
      EXPECT_EQ(composer->LockState(__FILE__, __LINE__, LOCK_DRV, 5000, nullptr), S_OK);
    }
    ~HoldCommands() { composer->UnlockState(LOCK_DRV); }
    CAudioComposer* composer;
  };

  // A 16-bit PCM WAV file of the test signal.
  std::string MakeWav(const std::string& name, double seconds, int rate = 11025, int channels = 1) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<WORD>(2 * channels);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    std::string path = dir / name;
    audiotest::WriteWav(path, f, audiotest::TestSignal(f, seconds));
    return path;
  }

  audiotest::TempDir dir;
  std::shared_ptr<VirtualSoundCard> card = std::make_shared<VirtualSoundCard>(8.0);
  HWND window = nullptr;
  CAudioInterface* audio = nullptr;
  std::vector<std::pair<int, LPARAM>> events;
  TraceCapture traces;

 private:
  int drives_ = 0;
};

}  // namespace enginetest
