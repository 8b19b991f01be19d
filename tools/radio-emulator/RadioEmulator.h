// The Torma radio in software: answers every command and query of the PC, sends its link
// query every ~400 ms, and can be told to press keys, report stations and presets, fall
// silent or send garbage. It speaks over a pseudo-terminal (as a serial radio) or in whole
// HID reports (as the USB adapter): over one end of a socket pair, or to every process that
// connects to its listening socket.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommAPI/RadioProtocol.h"

namespace radio {

struct EmulatorState {
  int power = 1;
  int source = kFM;  // 0-6
  int volume = 30;
  int mute = 0;
  int band = kBandFM;
  int fmKHz = 101100;
  int amKHz = 1000;
  int fmPresets[6] = {88100, 90500, 95700, 99900, 101100, 105300};
  int amPresets[6] = {540, 680, 880, 1000, 1240, 1600};
  int hour = 10, minute = 20, second = 30;
  struct Alarm {
    int source = 1, hour = 7, minute = 0, preset = 1, band = 0;
  } alarms[2];
  int gain = 1;
  int threshold = 1;
  // How the threshold detector answers: by the stored bit, always tripped or never tripped.
  enum class Threshold { Stored, Always, Never } thresholdMode = Threshold::Stored;
  // Stations with a strong signal (kHz); every other frequency tunes to a weak one.
  std::vector<int> strongKHz;
  int firmware = 709;
  // The configuration byte of the configuration reply: 0 is region 1 (North America), whose
  // frequencies the stations and presets above are.
  std::uint8_t configByte = 0x00;
  std::uint8_t adapterFirmware = 0x12;
  int buzzer = 0;
  int presetLights = 0;
  int messagesOn = 0;
  int beeps = 0;
  std::uint8_t unitStatus[8] = {1, 0, 0, 0, 0, 0, 0, 0};
};

class RadioEmulator {
 public:
  explicit RadioEmulator(int firmware = 709);
  ~RadioEmulator();
  RadioEmulator(const RadioEmulator&) = delete;
  RadioEmulator& operator=(const RadioEmulator&) = delete;

  // Opens a pseudo-terminal and starts speaking on it; the device path for the PC side is
  // DevicePath(). False when no pseudo-terminal can be had.
  bool StartPty();
  // Speaks HID reports on `fd` (one end of a SOCK_SEQPACKET pair), which it then owns.
  bool StartHid(int fd);
  // Creates a socket pair, registers its PC end as a HID stand-in with the adapter's ids and
  // starts on the other end; returns the stand-in's device path.
  std::string StartUsbStandIn(const std::string& path = "standin:torma-usb-1");
  // Listens in `folder` as a HID device that other processes find (platform/devices); every
  // connection gets the report descriptor, then the radio's reports. Returns the socket's
  // path, empty when it cannot listen there.
  std::string StartUsbSocket(const std::string& folder);
  void Stop();
  const std::string& DevicePath() const { return path_; }

  // Input and output report lengths of the stand-in adapter.
  static constexpr int kInputReportLength = 35;
  static constexpr int kOutputReportLength = 36;

  // --- control ---
  void SetSilent(bool silent);  // no link queries, no answers
  // On: frames on the serial line wait (up to a few seconds) for the PC to take them instead
  // of being lost when it does not keep up: a flood as fast as the PC reads.
  void SetWaitForLine(bool on) { waitForLine_ = on; }
  void SetLinkQueryInterval(int ms);
  void SetSignature(std::uint8_t a, std::uint8_t b);
  void PressKey(std::uint8_t code);  // press and release frames as the radio sends them
  // Key codes the radio sends for its CD, Web and File keys.
  static constexpr std::uint8_t kKeyCD = 0x53, kKeyFile = 0x55;
  // The same, and what the radio itself does on that key (source keys switch the source, a
  // preset key on the tuner tunes), with its reports.
  void PressKeyAsRadio(std::uint8_t code);
  void SendFrame(const std::vector<std::uint8_t>& bytes);  // raw bytes as they are
  // USB only: one input report exactly as given (report id first).
  void SendReport(const std::vector<std::uint8_t>& report);
  // USB only: the output reports received, whole.
  std::vector<std::vector<std::uint8_t>> ReceivedReports();
  void ReportStation(int band, int kHz);
  void ReportPresetSelected(int preset);
  void ReportVolume(int volume);
  void SetFirmware(int version);
  // Answers wait this long before they go out (a slow radio).
  void SetReplyDelay(int ms);
  EmulatorState state();
  void SetState(const EmulatorState& s);

  // --- record of what the PC sent: whole frames, in order ---
  std::vector<std::vector<std::uint8_t>> Received();
  void ClearReceived();
  // Waits until a frame with this code has been received (counting from the start or the
  // last ClearReceived); false after timeoutMs.
  bool WaitForCode(std::uint8_t code, int timeoutMs);
  // Record file: each received frame is appended as "PC -> 73 41 01".
  void SetRecordFile(const std::string& path);

 private:
  void Run();
  void OnByte(std::uint8_t b);
  void OnFrame(const std::vector<std::uint8_t>& f);
  void Answer(const std::vector<std::uint8_t>& f, std::vector<std::vector<std::uint8_t>>& out);
  void ActOnKey(int key, std::vector<std::vector<std::uint8_t>>& out);
  void Emit(const std::vector<std::uint8_t>& frame);
  void WriteRaw(const std::uint8_t* p, size_t n);
  std::uint8_t StatusByte() const;

  std::mutex lock_;
  std::condition_variable changed_;
  EmulatorState st_;
  bool silent_ = false;
  std::atomic<bool> waitForLine_{false};
  int intervalMs_ = 400;
  int replyDelayMs_ = 0;
  std::uint8_t sig1_ = kLinkSignature1, sig2_ = kLinkSignature2;
  std::vector<std::vector<std::uint8_t>> received_;
  std::vector<std::vector<std::uint8_t>> reports_;
  std::string recordFile_;

  // Drops a connection of a listening device; the socket pair's only end ends the run.
  bool CloseClient(int fd);

  bool hid_ = false;
  int fd_ = -1;       // pty master, socket pair end or listening socket
  bool listening_ = false;
  std::vector<int> clients_;  // connections of a listening device (under writeLock_)
  int slaveFd_ = -1;  // kept open so the line stays up while the PC reopens it
  int wakeFd_ = -1;
  std::string path_;
  std::thread thread_;
  std::mutex writeLock_;

  // Cutter of the PC's frames.
  std::vector<std::uint8_t> cur_;
  int need_ = 0;
  int seekPending_ = 0;
};

}  // namespace radio
