// A radio link against the emulator: a temporary program folder with its profile, an owner
// window that records what the link posts, and helpers to wait for messages.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CommAPI/VLKTormaRadio.h"
#include "platform/core/Window.h"
#include "platform/os/Profile.h"
#include "tests/support/Files.h"
#include "VLKError.h"
#include "tools/radio-emulator/RadioEmulator.h"

// The defaulted equality compares all three fields, so a message with the right number but another
// parameter doesn't match.
struct Posted {
  UINT msg;
  WPARAM w;
  LPARAM l;
  bool operator==(const Posted&) const = default;
};

// The stream is put back to decimal after the message number, so the parameters of volume 50 print
// as 50 and 0.
inline std::ostream& operator<<(std::ostream& os, const Posted& p) {
  return os << "{0x" << std::hex << p.msg << std::dec << ", " << p.w << ", " << p.l << "}";
}

class RadioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test programs running at once, and the counter separates tests
    // within one process.
    dir_ = std::filesystem::temp_directory_path() / ("commapi-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    setenv("HALVIO_PROGRAM_DIR", dir_.c_str(), 1);
    SetErrorLogDirectory(dir_.c_str());
    owner_ = CreateMessageWindow([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      // Only this range is recorded. A test's own WM_APP + 1 (0x8001) falls outside it and reaches
      // just the hook below.
      if (msg >= 0x721 && msg <= 0x747) posted_.push_back({msg, w, l});
      if (onMessage_) onMessage_(msg, w, l);
      return 0;
    });
    ASSERT_NE(owner_, nullptr);
  }

  void TearDown() override {
    // The radio goes first because it posts to the owner window. The error code overload keeps a
    // failed removal from throwing.
    radio_.Destroy();
    DestroyWindow(owner_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Profile() const { return (dir_ / "Halvio.INI").string(); }
  void SetProfile(const char* section, const char* key, const std::string& value) {
    WritePrivateProfileString(section, key, value.c_str(), Profile().c_str());
  }
  std::string ProfileText(const char* section, const char* key) {
    // A missing key reads as an empty string, and a value over 299 characters is cut.
    char buf[300];
    GetPrivateProfileString(section, key, "", buf, sizeof buf, Profile().c_str());
    return buf;
  }

  // Pumps the owner's messages until `done` or the time is up.
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so one already true succeeds without pumping. One
    // that is always false makes this a timed wait that still delivers messages, and returns
    // false.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // A match recorded earlier also counts, so clear posted_ first to wait for a new one.
  bool WaitPosted(const Posted& p, int timeoutMs = 5000) {
    return PumpUntil([&] { return Count(p) > 0; }, timeoutMs);
  }

  int Count(const Posted& p) const {
    int n = 0;
    for (auto& x : posted_) n += x == p;
    return n;
  }

  int CountMsg(UINT msg) const {
    int n = 0;
    for (auto& x : posted_) n += x.msg == msg;
    return n;
  }

  // Starts the emulator on a pseudo-terminal named COM`port` and stores that port.
  void StartSerialRadio(radio::RadioEmulator& emu, int port, bool store = true) {
    ASSERT_TRUE(emu.StartPty());
    // Port 41 maps the key COM41 to the pseudo-terminal's path. Without the store step the port
    // stays unsaved, which leaves the radio to search for it.
    SetProfile("ComPorts", ("COM" + std::to_string(port)).c_str(), emu.DevicePath());
    if (store) SetProfile("Communications", "ComPort", std::to_string(port));
  }

  // The emulator's last received frame with this code.
  std::vector<std::uint8_t> LastFrame(radio::RadioEmulator& emu, std::uint8_t code) {
    auto all = emu.Received();
    // Walks from the newest frame back. Byte 0 is the start byte and byte 1 the code; an empty
    // result means no such frame came.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->size() > 1 && (*it)[1] == code) return *it;
    return {};
  }

  std::string ReadFile(const std::string& name) { return testsupport::ReadFileBytes(dir_ / name); }

  static inline int counter_ = 0;
  std::filesystem::path dir_;
  HWND owner_ = nullptr;
  std::vector<Posted> posted_;
  std::function<void(UINT, WPARAM, LPARAM)> onMessage_;
  VLKTormaRadio radio_;
};
