// The comment log: traces to the debugger output and appended to a text file beside the
// program ("Halvio.CLG"). CommentPrintf (Diag.h) traces without a file.
#pragma once

#include <mutex>
#include <string>

#include "Diag.h"

class CommentLog {
 public:
  CommentLog() = default;
  CommentLog(const CommentLog&) = delete;
  CommentLog& operator=(const CommentLog&) = delete;
  virtual ~CommentLog();

  // Makes this the process's comment log and deletes the file, so each run starts empty.
  // Opening while another comment log is open is a programming error. Returns 0.
  int Open(const char* path);
  void Close();
  // Under the log's lock: the debugger output, then the text appended to the file (created by
  // the first write; a file that cannot be opened is skipped).
  void Write(const char* text);
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::string Path() const;
  // The process's open comment log, or null.
  static CommentLog* Current();

 private:
  mutable std::mutex m_mutex;
  std::string m_path;
};

// Printf through the process's open comment log; nothing when none is open.
void CommentLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
