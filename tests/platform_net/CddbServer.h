// The local CDDB-protocol server of the tests: started on a free loopback port over a folder
// of entries, stopped when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cddbtest {

class CddbServer {
public:
    CddbServer()
    {
        char tmpl[] = "/tmp/halvio-cddb-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        const char* source = std::getenv("HALVIO_SOURCE_DIR");
        std::string script = std::string(source ? source : ".") + "/tests/platform_net/cddb_server.py";
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execlp("python3", "python3", script.c_str(), dir_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0) {
            char buf[64];
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        ::close(out[0]);
        port_ = std::atoi(line.c_str());
        EXPECT_GT(port_, 0) << "the CDDB test server did not start";
    }
    ~CddbServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        std::filesystem::remove_all(dir_);
    }
    CddbServer(const CddbServer&) = delete;
    CddbServer& operator=(const CddbServer&) = delete;

    int Port() const { return port_; }
    // The lookup address; a prefix such as "slow" picks one of the misbehaving paths.
    std::string Url(const std::string& prefix = "~cddb") const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + prefix + "/cddb.cgi";
    }
    std::string SubmitUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/~cddb/submit.cgi"; }
    const std::string& Dir() const { return dir_; }

    void AddEntry(const std::string& category, const std::string& discId, const std::string& xmcd) const
    {
        std::filesystem::create_directories(dir_ + "/" + category);
        std::ofstream(dir_ + "/" + category + "/" + discId, std::ios::binary) << xmcd;
    }
    void AddInexact(const std::string& discId, const std::string& lines) const
    {
        std::filesystem::create_directories(dir_ + "/inexact");
        std::ofstream(dir_ + "/inexact/" + discId, std::ios::binary) << lines;
    }
    std::string Read(const std::string& relative) const
    {
        std::ifstream in(dir_ + "/" + relative, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Requests() const { return Read("requests.log"); }
    int CountRequests(const std::string& needle) const
    {
        std::string log = Requests();
        int count = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
        return count;
    }

private:
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace cddbtest
