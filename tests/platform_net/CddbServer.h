// The local CDDB-protocol server of the tests: started on a free loopback port over a folder
// of entries, stopped when the object goes.
#pragma once

#include "tests/support/PipedChild.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace cddbtest {

// Construction makes the folder, starts the Python script on it and waits for the port. Tests then
// talk to the server through files: entries written into the folder become its answers, and its
// request log and submitted entries are read back from there.
class CddbServer {
public:
    CddbServer()
    {
        dir_ = testsupport::MakeTestFolder("halvio-cddb");
        const char* source = std::getenv("HALVIO_SOURCE_DIR");
        std::string script = std::string(source ? source : ".") + "/tests/platform_net/cddb_server.py";
        server_ = std::make_unique<testsupport::PipedChild>("/usr/bin/python3", std::vector<std::string>{script, dir_});
        // The script's first output line is the port. atoi gives 0 for an empty or non-numeric
        // line, so a failed start shows up as port 0.
        port_ = std::atoi(server_->ReadLine(60000).c_str());
        EXPECT_GT(port_, 0) << "the CDDB test server did not start";
    }
    ~CddbServer()
    {
        // The child goes first, so that it cannot write into the folder while that is being
        // removed.
        server_.reset();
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
        // Opening truncates, so a second entry with the same category and disc id replaces the
        // first.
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
        // A file that cannot be opened gives an empty string, so CountRequests yields 0 before a
        // log exists.
        text << in.rdbuf();
        return text.str();
    }
    std::string Requests() const { return Read("requests.log"); }
    int CountRequests(const std::string& needle) const
    {
        std::string log = Requests();
        int count = 0;
        // Counts occurrences, not log lines: two hits in one line count twice.
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
        return count;
    }

private:
    std::string dir_;
    std::unique_ptr<testsupport::PipedChild> server_;
    int port_ = 0;
};

}  // namespace cddbtest
