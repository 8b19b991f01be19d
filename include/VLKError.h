// The error log: "Error.log", a 12-byte header and a ring of 1000 records of 256 bytes shared
// by every program, and the one-line error notices posted to a window of the logging program.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/core/Types.h"

// wParam = the ErrorNotice, lParam = the VLKError that posted it. The handler passes the
// notice back to VLKError::RemovePostedError.
constexpr UINT WM_ERROR_LOG_NOTIFY = 0x0784;

constexpr std::uint32_t kErrorLogMagic = 0xB100F17E;
constexpr int kErrorLogRecords = 1000;
constexpr int kErrorLogRecordSize = 256;
constexpr int kErrorLogHeaderSize = 12;
constexpr long kErrorLogFileSize = kErrorLogHeaderSize + static_cast<long>(kErrorLogRecords) * kErrorLogRecordSize;

struct ErrorNotice {
  ErrorNotice* next = nullptr;
  char text[256] = {};
};

class VLKError {
 public:
  // Notices go to the window only when it says it handles WM_ERROR_LOG_NOTIFY; otherwise (and
  // without a window) they are dropped at once instead of piling up.
  explicit VLKError(HWND notifyWindow = nullptr, bool windowHandlesNotices = false);
  VLKError(const VLKError&) = delete;
  VLKError& operator=(const VLKError&) = delete;
  virtual ~VLKError();

  // Appends one record to Error.log (creating or rebuilding a missing or damaged file) and
  // posts a notice. Failures are traced only.
  void WriteToErrorLog(const char* file, int line, const char* text);
  // Posts "file(line): text" to the notify window when it handles notices.
  void PostErrorMsg(const char* file, int line, const char* text);
  // Called by the window that handled the notice: unlinks and frees it.
  void RemovePostedError(ErrorNotice* notice);

  void SetNotifyWindow(HWND notifyWindow, bool windowHandlesNotices);
  int PendingNotices() const;

 private:
  HWND m_window;
  bool m_handles;
  mutable std::mutex m_mutex;
  ErrorNotice* m_head = nullptr;
  ErrorNotice* m_tail = nullptr;
};

// The process's own error-log object (no window), for code without one of its own.
VLKError& GlobalErrorLog();

// printf-formatted WriteToErrorLog; nothing when log is null.
void LogError(VLKError* log, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// As LogError, with the text of the calling thread's last error (errno) appended.
void LogSystemError(VLKError* log, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Writes the log as text into outputPath (CR LF lines), oldest record first: "N Records" and
// one CSV line a record. S_OK for a complete dump (also "0 Records" without a log), S_FALSE
// for a file that is no error log, E_FAIL when the log is damaged (the dump then ends with a
// line saying so) or the output cannot be written.
HRESULT DumpErrorsToFile(const char* outputPath);

// The folder of Error.log. It is fixed at the process's first write (the current folder then)
// unless a program sets it first; a dump before any write uses the current folder.
void SetErrorLogDirectory(const char* directory);
std::string ErrorLogPath();
