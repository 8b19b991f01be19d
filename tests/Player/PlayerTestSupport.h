// The main window in this process with the real engine: a private program folder and library,
// the clocked virtual sound card, an image-backed virtual CD drive, offscreen windows.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "platform/devices/CdImage.h"
#include "platform/devices/VirtualDrive.h"
#include "platform/media/WaveDevice.h"
#include "platform/os/Profile.h"
#include "platform/ui/Resources.h"
#include "tests/Shell/MonitorEnd.h"
#include "tests/Shell/ShellFixture.h"

namespace playtest {

namespace fs = std::filesystem;

inline std::string ScreenshotDir() {
  const std::string dir = QCoreApplication::applicationDirPath().toStdString() + "/screenshots";
  fs::create_directories(dir);
  return dir;
}

// The dominant frequency of `frames` 16-bit frames of PCM (left channel, zero crossings).
inline double CrossingHz(const std::uint8_t* pcm, std::size_t frames, std::size_t blockAlign, double rate) {
  auto sample = [&](std::size_t i) { return static_cast<int16_t>(pcm[i * blockAlign] | (pcm[i * blockAlign + 1] << 8)); };
  int crossings = 0;
  for (std::size_t i = 1; i < frames; ++i)
    if ((sample(i - 1) < 0) != (sample(i) < 0)) ++crossings;
  return frames < 2 ? 0 : crossings / 2.0 / (static_cast<double>(frames) / rate);
}

// The dominant frequency of the last `seconds` of sound the card played; 0 when that stretch
// is silent.
inline double PlayedHz(const VirtualSoundCard& card, double seconds) {
  const std::vector<BYTE> pcm = card.Played();
  const WAVEFORMATEX f = card.PlayedFormat();
  if (f.nBlockAlign == 0 || f.wBitsPerSample != 16) return 0;
  const std::size_t frames = pcm.size() / f.nBlockAlign;
  std::size_t want = static_cast<std::size_t>(seconds * f.nSamplesPerSec);
  if (want > frames) want = frames;
  // Trailing silence (a pause between tracks) is skipped.
  std::size_t end = frames;
  auto sample = [&](std::size_t i) {
    return static_cast<int16_t>(pcm[i * f.nBlockAlign] | (pcm[i * f.nBlockAlign + 1] << 8));
  };
  while (end > 0 && std::abs(sample(end - 1)) < 200) --end;
  if (end < want || want < 100) return 0;
  return CrossingHz(pcm.data() + (end - want) * f.nBlockAlign, want, f.nBlockAlign, f.nSamplesPerSec);
}

// The dominant frequency of a 16-bit WAV file's left channel; 0 when it has no such data.
inline double WavHz(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24));
  };
  std::uint32_t rate = 0;
  std::size_t block = 0;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = u32(at + 4);
    const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
    if (id == "fmt " && at + 24 <= b.size()) {
      rate = u32(at + 12);
      block = b[at + 20] | (b[at + 21] << 8);
    } else if (id == "data" && rate && block) {
      const std::size_t frames = std::min<std::size_t>(size, b.size() - at - 8) / block;
      return CrossingHz(b.data() + at + 8, frames, block, rate);
    }
    at += 8 + size + (size & 1);
  }
  return 0;
}

class PlayerWindowTest : public shell_test::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    fs::create_directories(dir_ / "discs");
    platform::SetRealCdDrivesEnabled(false);
    platform::ClearVirtualCdDrives();
    VirtualSoundCard::Install(card_);
    std::string error;
    drive_ = platform::VirtualDrive::Create("vcd0", "", {}, &error);
    ASSERT_TRUE(drive_) << error;
    platform::AddVirtualCdDrive(drive_);
    app_->LoadLibrary();
    // No lookups unless a test starts its own server.
    app_->WriteProfileInt("Internet", "UseCDDB", 0);
    // The window checks that its monitor is there.
    ASSERT_EQ(monitor_.Open("VelkMiniApp", "VelkMiniApp.file", 1024), S_OK);
    ASSERT_EQ(app_->m_ipcSender.Open("VelkMiniApp", "VelkMiniApp.file", 1024), S_OK);
  }
  void TearDown() override {
    app_->m_cdPlayer.PlayStop();
    if (dlg_ && dlg_->GetSafeHwnd()) dlg_->DestroyWindow();
    dlg_.reset();
    app_->m_cdPlayer.Close();
    app_->m_ipcSender.Close();
    monitor_.Close();
    ShellTest::TearDown();
    platform::ClearVirtualCdDrives();
    VirtualSoundCard::Install(nullptr);
  }

  CControlTestDlg& Open() {
    dlg_ = std::make_unique<CControlTestDlg>(nullptr);
    EXPECT_TRUE(dlg_->Create(108));
    dlg_->ShowWindow(SW_SHOW);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg_->GetWidget()));
    // Past the start phase: an inserted disc plays instead of restoring a prior state.
    dlg_->m_startup = FALSE;
    return *dlg_;
  }

  // An audio disc of tones: track n sounds at 440 + seed Hz.
  std::string MakeToneDisc(const std::string& name, std::initializer_list<std::pair<long, std::uint32_t>> tracks) {
    std::vector<platform::CdImageTrackSpec> specs;
    for (const auto& [seconds, seed] : tracks) specs.push_back({platform::CdFill::Sine, seconds * 75, 1, seed});
    const std::string cue = (dir_ / "discs" / (name + ".cue")).string();
    std::string error;
    EXPECT_TRUE(platform::WriteCdImage(cue, specs, &error)) << error;
    return cue;
  }

  // An MP3 file of a tone, with the tag fields lame is given (e.g. "--tt Title --tn 2").
  void MakeMp3(const fs::path& path, int hz, int seconds, const std::string& tags = "") {
    fs::create_directories(path.parent_path());
    const fs::path wav = dir_ / "tone.wav";
    const std::string cmd = "sox -n -r 44100 -c 2 '" + wav.string() + "' synth " + std::to_string(seconds) + " sine " +
                            std::to_string(hz) + " && lame --quiet -b 128 " + tags + " '" + wav.string() + "' '" +
                            path.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // Serves the window until pred holds; false after timeoutMs.
  bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Puts the disc in and lets the engine see it, as the system's notice would.
  void Insert(const std::string& cue) {
    std::string error;
    ASSERT_TRUE(drive_->InsertDisc(cue, &error)) << error;
    ASSERT_NE(app_->m_cdPlayer.Audio(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return dlg_->m_discSpinningUp || dlg_->m_cdState != 0; }));
    app_->m_cdPlayer.Audio()->OnCDDeviceArrival();
    ASSERT_TRUE(WaitFor([&] { return dlg_->m_cdState != 0; }));
  }

  std::string Text(UINT id) {
    CSkinStatic* l = dlg_->Label(id);
    return l ? l->GetText() : std::string();
  }
  std::string Caption() {
    return dlg_->GetWindowText();
  }
  void Shot(const std::string& name) {
    QApplication::processEvents();
    dlg_->GetWidget()->grab().save(QString::fromStdString(ScreenshotDir() + "/" + name + ".png"));
  }
  // Waits for the card to play `seconds` more of sound.
  void Listen(double seconds) {
    const WAVEFORMATEX f = card_->PlayedFormat();
    const std::size_t rate = f.nAvgBytesPerSec ? f.nAvgBytesPerSec : 176400;
    const std::size_t want = card_->Played().size() + static_cast<std::size_t>(seconds * rate);
    card_->WaitPlayed(want, 10000);
  }

  shell_test::MonitorEnd monitor_;
  std::shared_ptr<VirtualSoundCard> card_ = std::make_shared<VirtualSoundCard>(4.0);
  std::shared_ptr<platform::VirtualDrive> drive_;
  std::unique_ptr<CControlTestDlg> dlg_;
};

}  // namespace playtest
