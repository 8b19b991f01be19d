// radioctl: opens the radio link (a given device, a stored port, or the search) and runs one
// operation of the command set by name, printing its result; `watch` prints the radio's
// events as they arrive.
//
//   radioctl [--port DEVICE] [--timeout S] OPERATION [ARGS...]
//   radioctl [--port DEVICE] watch [SECONDS]
#include <QCoreApplication>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CommAPI/RadioMessages.h"
#include "CommAPI/VLKTormaRadio.h"
#include "platform/core/Window.h"
#include "platform/os/Profile.h"

namespace {

// Set by the SIGINT and SIGTERM handlers and polled by Pump. The handlers do nothing but this one
// assignment, since little else is allowed in a signal handler; the loop then ends on its own and
// main goes on to its normal teardown.
volatile std::sig_atomic_t g_stop = 0;

// Returns null for a message that is not in the table, and the window callback in main relies on
// that to print nothing for it. The names are string literals, so the returned pointer stays valid
// for the whole run.
const char* MessageName(UINT m) {
  static const std::map<UINT, const char*> names = {
      {WM_RADIO_CONNECTION_STATUS, "connection"}, {WM_RADIO_PRESET_CHANGE, "preset-change"},
      {WM_RADIO_STATION_CHANGE, "station"},       {WM_RADIO_VOLUME_CHANGE, "volume"},
      {WM_RADIO_SOURCE_CHANGE, "source"},         {WM_RADIO_FM_STEREO_CHANGE, "fm-stereo"},
      {WM_RADIO_ALARM_TRIGGERED, "alarm"},        {WM_RADIO_TOD_CHANGE, "time"},
      {WM_RADIO_ONOFF_CHANGE, "power"},           {WM_RADIO_PRESET_SELECTED, "preset-selected"},
      {WM_RADIO_MUTE_CHANGE, "mute"},             {WM_RADIO_FILE_BUTTON, "key-file"},
      {WM_RADIO_CD_BUTTON, "key-cd"},             {WM_RADIO_AMFM_BUTTON, "key-amfm"},
      {WM_RADIO_WEB_BUTTON, "key-web"},           {WM_RADIO_PLAYPAUSE_BUTTON, "key-playpause"},
      {WM_RADIO_STOP_ALARMOFF_BUTTON, "key-stop"}, {WM_RADIO_PRESET_BUTTON, "key-preset"},
      {WM_RADIO_MOREVOL_BUTTON, "key-volume-up"}, {WM_RADIO_LESSVOL_BUTTON, "key-volume-down"},
      {WM_RADIO_NEXT_BUTTON, "key-next"},         {WM_RADIO_PREV_BUTTON, "key-previous"},
      {WM_RADIO_MUTE_SNOOZE_BUTTON, "key-mute"},  {WM_RADIO_ONOFF_BUTTON, "key-power"},
      {WM_RADIO_ALARMMODE_BUTTON, "key-alarm-mode"}, {WM_RADIO_UNKNOWN_BUTTON, "key-unknown"},
      {WM_RADIO_AUX_BUTTON, "key-aux"},           {WM_RADIO_CLOCKSET_BUTTON, "key-clock-set"},
      {WM_RADIO_SLEEPSNOOZE_BUTTON, "key-sleep"}, {WM_RADIO_SIGNAL_STRENGTH_CHANGE, "signal"},
      {WM_MASTER_VOLUME_CHANGE, "pc-master-volume"}, {WM_WAVEOUT_VOLUME_CHANGE, "pc-wave-volume"},
      {WM_RADIO_USB_ARRIVED, "usb-arrived"},      {WM_RADIO_USB_REMOVED, "usb-removed"},
  };
  auto it = names.find(m);
  return it == names.end() ? nullptr : it->second;
}

// The operations and how many numbers each takes ("watch" takes 0 or 1).
const std::map<std::string, std::size_t>& Operations() {
  // The count is exact for each operation except "watch", and main checks it before it opens the
  // link. A new operation needs an entry here, a branch in main's chain and a word in Usage; with
  // the entry alone it would print "failed", because no branch sets the result.
  static const std::map<std::string, std::size_t> ops = {
      {"watch", 1},          {"set-source", 1},    {"get-source", 0},      {"get-gain", 0},
      {"set-gain", 1},       {"set-volume", 1},    {"get-volume", 0},      {"inc-volume", 0},
      {"dec-volume", 0},     {"set-freq", 2},      {"get-freq", 1},        {"get-fm-presets", 0},
      {"get-am-presets", 0}, {"set-fm-preset", 2}, {"set-am-preset", 2},  {"set-mute", 1},
      {"get-mute", 0},       {"seek-up", 0},       {"seek-down", 0},       {"set-time", 3},
      {"get-time", 0},       {"turn-on-preset", 1}, {"beep", 0},           {"buzzer", 1},
      {"key", 1},            {"get-alarm", 1},     {"set-alarm", 6},       {"get-status", 0},
      {"clear-threshold", 0}, {"query-threshold", 0}, {"get-config", 0},   {"messages-on", 1},
      {"adapter-version", 0}, {"mute-input", 0},   {"unmute-input", 0},
  };
  return ops;
}

// Takes the whole string as decimal, or as hexadecimal after 0x: "0x53" gives 83 and "-5" gives
// -5. An empty string, a leading space or plus sign, or a value too large for int returns false.
bool ParseNumber(const std::string& s, int& v) {
  // A bare "0x" is too short for the hexadecimal case, so it is read as decimal, stops at the x
  // and is refused.
  int base = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? 16 : 10;
  const char* first = s.c_str() + (base == 16 ? 2 : 0);
  auto [p, ec] = std::from_chars(first, s.c_str() + s.size(), v, base);
  // from_chars is content with a valid beginning, so the end position has to be compared too;
  // otherwise "12x" would pass as 12.
  return ec == std::errc() && p == s.c_str() + s.size() && !s.empty();
}

// Removes the private profile folder on every way out.
struct TempFolder {
  // Stays empty until main has really created the folder, so the destructor removes nothing on the
  // earlier ways out.
  std::filesystem::path path;
  ~TempFolder() {
    if (path.empty()) return;
    std::error_code ec;
    // With the error code, a file that cannot be removed is ignored instead of throwing out of a
    // destructor.
    std::filesystem::remove_all(path, ec);
  }
};

// Handles window messages on the calling thread until done() is true, a signal arrives or the time
// is up. It does not tell which of these ended it, so a caller that cares has to test its
// condition again. done() is asked first: a condition that already holds costs no wait.
void Pump(const std::function<bool()>& done, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done() && !g_stop && std::chrono::steady_clock::now() < end) {
    PumpMessages();
    // The pause keeps the loop from taking a whole processor core, at the price of noticing done()
    // or a signal up to about 10 ms late.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Returns the exit code 2 so that callers can write "return Usage()"; 1 is kept for a link or an
// operation that failed. The text goes to stderr, which leaves stdout to results.
int Usage() {
  std::fprintf(stderr,
               "usage: radioctl [--port DEVICE] [--timeout S] OPERATION [ARGS...]\n"
               "operations: watch [S] | set-source N | get-source | get-gain | set-gain N | set-volume N |\n"
               "  get-volume | inc-volume | dec-volume | set-freq BAND KHZ | get-freq BAND | get-fm-presets |\n"
               "  get-am-presets | set-fm-preset P KHZ | set-am-preset P KHZ | set-mute M | get-mute | seek-up |\n"
               "  seek-down | set-time H M S | get-time | turn-on-preset BITS | beep | buzzer ON | key CODE |\n"
               "  get-alarm A | set-alarm A SRC H M P BAND | get-status | clear-threshold | query-threshold |\n"
               "  get-config | messages-on V | adapter-version | mute-input | unmute-input\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string port;
  int timeoutS = 15;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port") {
      // An empty device is refused because an empty port later means that no device was given.
      if (i + 1 >= argc || !*argv[i + 1]) return Usage();
      port = argv[++i];
    } else if (a == "--timeout") {
      // The limit of 3600 keeps the later conversion to milliseconds within int (3,600,000). Zero
      // is allowed and means that the operation is tried without waiting for the link.
      if (i + 1 >= argc || !ParseNumber(argv[i + 1], timeoutS) || timeoutS < 0 || timeoutS > 3600) return Usage();
      ++i;
    } else {
      // Whatever is not one of the two options is kept in order, so options may also follow the
      // operation. A misspelled option in first place is reported as an unknown operation.
      args.push_back(a);
    }
  }
  if (args.empty()) return Usage();
  // Every argument is checked before the link's threads start, so a bad one ends the program
  // with its usage and nothing half started.
  const auto known = Operations().find(args[0]);
  if (known == Operations().end()) {
    std::fprintf(stderr, "radioctl: unknown operation %s\n", args[0].c_str());
    return Usage();
  }
  const std::size_t given = args.size() - 1;
  // Only "watch" may leave out its argument; numbers is then empty, which the watch branch has to
  // test before reading it.
  if (given != known->second && !(known->first == "watch" && given == 0)) {
    std::fprintf(stderr, "radioctl: %s takes %zu argument(s)\n", known->first.c_str(), known->second);
    return Usage();
  }
  std::vector<int> numbers;
  for (std::size_t i = 1; i < args.size(); ++i) {
    int v = 0;
    if (!ParseNumber(args[i], v)) {
      std::fprintf(stderr, "radioctl: not a number: %s\n", args[i].c_str());
      return Usage();
    }
    numbers.push_back(v);
  }
  // The default action of these signals would end the process without running destructors, leaving
  // the temporary profile folder behind.
  std::signal(SIGINT, [](int) { g_stop = 1; });
  std::signal(SIGTERM, [](int) { g_stop = 1; });

  // A given device gets a profile of its own, so the user's stored port stays as it is.
  TempFolder tempDir;
  if (!port.empty()) {
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "radioctl-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside tmpl itself, so from here on tmpl holds the real folder
    // path.
    if (ec || !mkdtemp(tmpl.data())) {
      std::perror("radioctl: no temporary folder");
      return 1;
    }
    // From here the destructor removes the folder. tempDir is declared before app and radio and is
    // therefore destroyed after them, so the profile exists as long as they do.
    tempDir.path = tmpl;
    setenv("HALVIO_PROGRAM_DIR", tmpl.c_str(), 1);
    std::string ini = (tempDir.path / "Halvio.INI").string();
    // The device is entered as port 99 and port 99 is then selected: for --port /dev/pts/3 the
    // file holds COM99=/dev/pts/3 and ComPort=99.
    WritePrivateProfileString("ComPorts", "COM99", port.c_str(), ini.c_str());
    WritePrivateProfileString("Communications", "ComPort", "99", ini.c_str());
  }
  QCoreApplication app(argc, argv);
  bool linked = false;
  bool watching = args[0] == "watch";
  // The callback holds linked and watching by reference, so both must outlive the window; main
  // destroys it before they go out of scope.
  HWND owner = CreateMessageWindow([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_RADIO_CONNECTION_STATUS) linked = w == 1;
    if (watching)
      if (const char* name = MessageName(msg)) {
        std::printf("%s %llu %lld\n", name, static_cast<unsigned long long>(w), static_cast<long long>(l));
        // Output to a pipe or file is buffered in blocks, so without the flush a reader would get
        // the events late and in bunches.
        std::fflush(stdout);
      }
    return 0;
  });
  int rc = 0;
  {
    VLKTormaRadio radio;
    if (radio.Create(owner) != 1) {
      std::fprintf(stderr, "radioctl: the radio link could not start\n");
      radio.Destroy();
      DestroyWindow(owner);
      return 1;
    }
    // The link may already be up when Create returns, so its state is asked directly as well as
    // taken from the status message.
    linked = linked || radio.IsLinkUp();
    if (watching) {
      radio.InitHiddenWindow();
      int seconds = numbers.empty() ? 1 << 30 : numbers[0];
      Pump([] { return false; }, seconds * 1000);
    } else {
      // Running out of time is not an error here: the operation is still tried, and its own result
      // decides the exit code.
      Pump([&] { return linked && radio.IsLinkUp(); }, timeoutS * 1000);
      const std::string& op = args[0];
      // ok starts as 0, so success has to be set by the branch that runs.
      int a = 0, b = 0, c = 0, d = 0, e = 0, ok = 0;
      int presets[6] = {};
      unsigned char bytes[8] = {};
      char text[5] = {};
      std::string out;
      // Counts from 1 like the arguments: for "set-freq 0 101100", N(1) is 0 and N(2) is 101100.
      // There is no range check; the count check against Operations() is what keeps the index
      // valid.
      auto N = [&](size_t i) { return numbers[i - 1]; };
      if (!radio.IsLinkUp() && op != "get-volume" && op != "set-volume" && op != "get-mute" && op != "set-mute")
        std::fprintf(stderr, "radioctl: the radio is not linked\n");
      if (op == "set-source") ok = radio.SetSource(N(1));
      else if (op == "get-source") { ok = radio.GetSource(&a); out = std::to_string(a); }
      else if (op == "get-gain") { ok = radio.GetGainState(&a); out = std::to_string(a); }
      else if (op == "set-gain") ok = radio.SetGainState(N(1));
      else if (op == "set-volume") ok = radio.SetVolume(N(1));
      else if (op == "get-volume") { ok = radio.GetVolume(&a); out = std::to_string(a); }
      else if (op == "inc-volume") ok = radio.IncVolume();
      else if (op == "dec-volume") ok = radio.DecVolume();
      else if (op == "set-freq") ok = radio.SetTunerFreq(N(1), N(2));
      else if (op == "get-freq") { ok = radio.GetTunerFreq(N(1), &a); out = std::to_string(a); }
      else if (op == "get-fm-presets" || op == "get-am-presets") {
        ok = op == "get-fm-presets" ? radio.GetAllFmPresets(presets) : radio.GetAllAmPresets(presets);
        // The separator depends on out being empty, which holds only for the first number, so the
        // line has no leading space.
        for (int p : presets) out += (out.empty() ? "" : " ") + std::to_string(p);
      }
      else if (op == "set-fm-preset") ok = radio.SetFmPreset(N(1), N(2));
      else if (op == "set-am-preset") ok = radio.SetAmPreset(N(1), N(2));
      else if (op == "set-mute") ok = radio.SetMute(N(1));
      else if (op == "get-mute") { ok = radio.GetMute(&a); out = std::to_string(a); }
      else if (op == "seek-up") ok = radio.SeekUp();
      else if (op == "seek-down") ok = radio.SeekDown();
      else if (op == "set-time") ok = radio.SetTOD(N(1), N(2), N(3));
      else if (op == "get-time") {
        ok = radio.GetTOD(&a, &b, &c);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", a, b, c);
        out = buf;
      }
      else if (op == "turn-on-preset") ok = radio.TurnOnPreset(N(1));
      else if (op == "beep") ok = radio.Beep();
      else if (op == "buzzer") ok = radio.Buzzer(N(1));
      else if (op == "key") ok = radio.SimulateKey(N(1));
      else if (op == "get-alarm") {
        ok = radio.GetAlarmState(N(1), &a, &b, &c, &d, &e);
        // Hour and minute are not padded here, unlike in get-time: an alarm at seven reads "time
        // 7:0".
        out = "source " + std::to_string(a) + " time " + std::to_string(b) + ":" + std::to_string(c) + " preset " +
              std::to_string(d) + " band " + std::to_string(e);
      }
      else if (op == "set-alarm") ok = radio.SetAlarmState(N(1), N(2), N(3), N(4), N(5), N(6));
      else if (op == "get-status") {
        ok = radio.GetUnitStatus(bytes);
        for (auto x : bytes) {
          char buf[4];
          // Two digits and the closing zero fit the buffer, and a byte of 1 prints as "01".
          std::snprintf(buf, sizeof buf, "%02X", x);
          out += (out.empty() ? "" : " ") + std::string(buf);
        }
      }
      else if (op == "clear-threshold") ok = radio.ClearThresholdExceededBit();
      else if (op == "query-threshold") { ok = radio.QueryThresholdExceededBit(&a); out = std::to_string(a); }
      else if (op == "get-config") { ok = GetConfiguration(text, &a); out = std::string(text) + " " + std::to_string(a); }
      else if (op == "messages-on") ok = SetMessagesOn(N(1));
      else if (op == "adapter-version") {
        unsigned char v = 0;
        ok = radio.GetUSBDongleFirmwareVersion(&v);
        out = std::to_string(v);
      }
      else if (op == "mute-input") ok = radio.MuteSoundCardInput();
      else if (op == "unmute-input") ok = radio.UnMuteSoundCardInput();

      if (ok)
        std::printf("ok%s%s\n", out.empty() ? "" : " ", out.c_str());
      else
        std::printf("failed\n");
      rc = ok ? 0 : 1;
    }
    // The link is shut down before its owner window is destroyed, the same order as on the failed
    // start above.
    radio.Destroy();
  }
  DestroyWindow(owner);
  return rc;
}
