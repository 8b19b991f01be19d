// Serial ports on termios: exclusive open, line settings, flush, queue count, and a read
// that another thread can wake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct SerialSettings {
  int baud = 4800;
  int dataBits = 8;
  int parity = 1;    // 0 none, 1 odd, 2 even
  int stopBits = 0;  // 0 one stop bit, 2 two stop bits
};

class SerialPort {
 public:
  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device for reading and writing, refusing when another process holds it.
  bool Open(const std::string& path);
  // Raw mode, the given line settings, parity checking on, no flow control, RTS dropped.
  bool Configure(const SerialSettings& s);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  bool Flush(bool input, bool output);
  // Waits until everything written has gone out on the line.
  bool Drain();
  // Bytes waiting in the driver's input queue, -1 when unknown.
  int QueuedInput() const;
  // Count of parity, framing and overrun errors so far (0 where the driver keeps none).
  long LineErrors() const;

  // Waits up to timeoutMs for input and reads what has arrived: the byte count, 0 when
  // nothing came or Wake() was called, -1 when the port failed (errno kept) or hung up.
  int Read(std::uint8_t* buf, int max, int timeoutMs);
  // Whether the device hung up since it was opened: the other end of a pseudo-terminal
  // closed, or the device went away. Only opening it (or another) again can bring bytes.
  bool HungUp() const { return hungUp_; }
  // Ends a Read in progress (and the next one) at once.
  void Wake();
  // Writes all bytes within timeoutMs: the byte count written, or -1.
  int Write(const std::uint8_t* bytes, int n, int timeoutMs);

  // errno of the last failure and its text.
  int lastError() const { return lastError_; }
  std::string lastErrorText() const;

 private:
  int fd_ = -1;
  int wakeFd_ = -1;
  int lastError_ = 0;
  bool hungUp_ = false;
  std::string path_;
};

// Serial devices of this machine in a stable order: /dev/ttyS* that have a UART behind
// them, then /dev/ttyUSB*, then /dev/ttyACM*, each by number. $HALVIO_SERIAL_DEVICES, when
// set, is the list instead (paths separated by ':', empty for none), so that tests only ever
// meet their own pseudo-terminals.
std::vector<std::string> EnumerateSerialDevices();

// The name under which a serial device is found again after other devices come and go: its
// /dev/serial/by-id link when one exists (`byIdFolder` for tests), else the path itself.
std::string StableSerialName(const std::string& path, const std::string& byIdFolder = "/dev/serial/by-id");

}  // namespace platform
