// radio-emulator: the Torma radio on a pseudo-terminal, or with --usb FOLDER on its USB adapter,
// a HID device listening in FOLDER (what HALVIO_HID_DIR names to the PC side). Prints the
// device path, then reads control lines from stdin:
//   key CODE | frame HEX.. | garbage HEX.. | station fm|am KHZ | preset N | volume N
//   silence on|off | delay MS | firmware N | config BYTE | signature HEX HEX | state | quit
//   threshold always|never|stored | strong KHZ.. (the stations a tune finds strong)
//   flood SECONDS (status reports as fast as the PC takes them, for SECONDS; then the
//   volume 45 and FM 101500 last, and "flooded N frames")
// Options: --firmware N  --interval MS  --record FILE  --silent  --noisy  --usb FOLDER
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "tools/radio-emulator/RadioEmulator.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

int Number(const std::string& s, int base = 0) {
  int v = 0;
  const char* b = s.c_str();
  const char* e = b + s.size();
  if (base == 0) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      b += 2;
      base = 16;
    } else {
      base = 10;
    }
  }
  std::from_chars(b, e, v, base);
  return v;
}

std::vector<std::uint8_t> HexList(std::istringstream& in) {
  std::vector<std::uint8_t> out;
  std::string w;
  while (in >> w) out.push_back(static_cast<std::uint8_t>(Number(w, 16)));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int firmware = 709, interval = 400;
  bool silent = false, noisy = false;
  std::string record, usb;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--firmware") firmware = Number(next(), 10);
    else if (a == "--interval") interval = Number(next(), 10);
    else if (a == "--record") record = next();
    else if (a == "--silent") silent = true;
    else if (a == "--noisy") noisy = true;
    else if (a == "--usb" && i + 1 < argc) usb = next();
    else {
      std::fprintf(stderr,
                   "usage: radio-emulator [--firmware N] [--interval MS] [--record FILE] [--silent] [--noisy]"
                   " [--usb FOLDER]\n");
      return 2;
    }
  }
  radio::RadioEmulator emu(firmware);
  emu.SetLinkQueryInterval(interval);
  emu.SetSilent(silent || noisy);
  if (!record.empty()) emu.SetRecordFile(record);
  if (!usb.empty()) {
    if (emu.StartUsbSocket(usb).empty()) {
      std::fprintf(stderr, "radio-emulator: cannot listen in %s: %s\n", usb.c_str(), std::strerror(errno));
      return 2;
    }
  } else if (!emu.StartPty()) {
    std::perror("radio-emulator: no pseudo-terminal");
    return 1;
  }
  std::printf("%s\n", emu.DevicePath().c_str());
  std::fflush(stdout);
  std::thread noise;
  bool stop = false;
  if (noisy) {
    // A device that talks, but not the radio's language.
    noise = std::thread([&] {
      std::mt19937 rng(7);
      while (!stop) {
        std::vector<std::uint8_t> b(8);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng() % 0x70);
        // Now and then a stray start byte, so that the PC's frame cutter has to find its way
        // back into step.
        if (rng() % 2) b[rng() % b.size()] = radio::kStartRadio;
        emu.SendFrame(b);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  // Closing the control input ends a read that is waiting for the next line, or that is about
  // to: the read restarts after the signal, so the flag alone would wait for the user to type.
  auto stopNow = [](int) {
    g_stop = 1;
    ::close(0);
  };
  std::signal(SIGINT, stopNow);
  std::signal(SIGTERM, stopNow);
  std::string line;
  bool quit = false;
  while (!g_stop && std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "quit") {
      quit = true;
      break;
    }
    if (cmd == "key") {
      std::string c;
      in >> c;
      emu.PressKeyAsRadio(static_cast<std::uint8_t>(Number(c)));
    } else if (cmd == "frame" || cmd == "garbage") {
      emu.SendFrame(HexList(in));
    } else if (cmd == "flood") {
      std::string seconds;
      in >> seconds;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Number(seconds, 10));
      unsigned long long n = 0;
      emu.SetWaitForLine(true);
      while (!g_stop && std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 64; ++i, ++n) {
          if (n % 2) emu.ReportVolume(static_cast<int>(n % 40));
          else emu.ReportStation(radio::kBandFM, 88100 + static_cast<int>(n % 50) * 200);
        }
      }
      emu.ReportVolume(45);
      emu.ReportStation(radio::kBandFM, 101500);
      emu.SetWaitForLine(false);
      std::printf("flooded %llu frames\n", n + 2);
      std::fflush(stdout);
    } else if (cmd == "station") {
      std::string band, khz;
      in >> band >> khz;
      emu.ReportStation(band == "am" ? radio::kBandAM : radio::kBandFM, Number(khz, 10));
    } else if (cmd == "preset") {
      std::string n;
      in >> n;
      emu.ReportPresetSelected(Number(n, 10));
    } else if (cmd == "volume") {
      std::string n;
      in >> n;
      emu.ReportVolume(Number(n, 10));
    } else if (cmd == "silence") {
      std::string v;
      in >> v;
      emu.SetSilent(v == "on");
    } else if (cmd == "delay") {
      std::string v;
      in >> v;
      emu.SetReplyDelay(Number(v, 10));
    } else if (cmd == "firmware") {
      std::string v;
      in >> v;
      emu.SetFirmware(Number(v, 10));
    } else if (cmd == "signature") {
      auto b = HexList(in);
      if (b.size() == 2) emu.SetSignature(b[0], b[1]);
    } else if (cmd == "config") {
      std::string v;
      in >> v;
      auto st = emu.state();
      st.configByte = static_cast<std::uint8_t>(Number(v));
      emu.SetState(st);
    } else if (cmd == "threshold") {
      std::string v;
      in >> v;
      using T = radio::EmulatorState::Threshold;
      auto st = emu.state();
      if (v == "always") st.thresholdMode = T::Always;
      else if (v == "never") st.thresholdMode = T::Never;
      else if (v == "stored") st.thresholdMode = T::Stored;
      else std::fprintf(stderr, "radio-emulator: threshold always|never|stored\n");
      emu.SetState(st);
    } else if (cmd == "strong") {
      auto st = emu.state();
      for (std::string khz; in >> khz;) st.strongKHz.push_back(Number(khz, 10));
      emu.SetState(st);
    } else if (cmd == "state") {
      auto s = emu.state();
      auto list = [](const int (&p)[6]) {
        std::string out;
        for (int k : p) out += (out.empty() ? "" : ",") + std::to_string(k);
        return out;
      };
      std::printf("power %d source %d volume %d mute %d band %d fm %d am %d time %02d:%02d:%02d firmware %d"
                  " fmpresets %s ampresets %s gain %d\n",
                  s.power, s.source, s.volume, s.mute, s.band, s.fmKHz, s.amKHz, s.hour, s.minute, s.second, s.firmware,
                  list(s.fmPresets).c_str(), list(s.amPresets).c_str(), s.gain);
      std::fflush(stdout);
    } else if (!cmd.empty()) {
      std::fprintf(stderr, "radio-emulator: unknown command %s\n", cmd.c_str());
    }
  }
  // Without a control channel the radio keeps talking until it is stopped.
  while (!quit && !g_stop) pause();
  stop = true;
  if (noise.joinable()) noise.join();
  emu.Stop();
  return 0;
}
