// FTP transfers through libcurl: one session (one control connection, logged in once) that
// finds a file's time and size, downloads into a sink and uploads from a source. Every call
// blocks; a cancel test and a deadline end it early, so a worker thread runs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace platform::net {

struct FtpLogin {
    std::string host;      // name or address, optionally followed by ":port"
    std::uint16_t port = 21;  // used when host names none
    std::string user;      // empty: "anonymous"
    std::string password;
    std::string agent = "Halvio";
};

enum class FtpOutcome {
    Ok,
    ConnectFailed,     // no connection or the login was refused
    RemoteFileFailed,  // the server file could not be found, read or written
    LocalFailed,       // the sink or the source refused
    TimedOut,          // the deadline passed
    Stalled,           // no data moved for the stall limit
    Partial,           // the data connection ended before the whole file had come
    Cancelled,
    Failed,
};

struct FtpFileInfo {
    std::time_t modified = 0;  // 0 when the server did not tell
    std::int64_t size = -1;    // -1 when the server did not tell
};

struct FtpControl {
    // Asked while a call runs (at least about once a second); true ends the call.
    std::function<bool()> cancelled;
    // Milliseconds of the steady clock after which a call ends with TimedOut; 0 = none.
    std::uint64_t deadlineMs = 0;
    long stallSeconds = 60;
};

// Milliseconds of the steady clock, the base of FtpControl::deadlineMs.
std::uint64_t FtpNowMs();

// A path on the server as it goes into an address: every byte except unreserved characters
// and '/' is %XX, so no command can ride in a file name.
std::string FtpEscapePath(const std::string& path);

class FtpSession {
public:
    FtpSession(FtpLogin login, FtpControl control);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Connects and logs in.
    FtpOutcome Connect();
    // Time and size of a server file; RemoteFileFailed when it is not there.
    FtpOutcome Find(const std::string& path, FtpFileInfo& info);
    // Hands each block to the sink; a sink answering false ends with LocalFailed.
    FtpOutcome Download(const std::string& path, const std::function<bool(const char*, std::size_t)>& sink);
    // Asks the source for up to `size` bytes at a time; it answers the count (0 at the end)
    // or -1, which ends with LocalFailed.
    FtpOutcome Upload(const std::string& path, std::int64_t totalSize,
                      const std::function<long(char*, std::size_t)>& source);

    // libcurl's text of the last failure, for traces.
    const std::string& LastError() const { return m_error; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    FtpLogin m_login;
    FtpControl m_control;
    std::string m_error;
};

}  // namespace platform::net
