// Loopback servers for the tests: a Python FTP or HTTP server on a free port, stopped when
// the object goes.
#pragma once

#include "tests/support/PipedChild.h"
#include "tests/support/TestFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class LocalServer {
public:
    // argv after the interpreter; the server prints its port as its first line.
    explicit LocalServer(const std::vector<std::string>& args)
        : m_server("/usr/bin/python3", args, !std::getenv("HALVIO_SERVER_LOG"))
    {
        m_port = std::atoi(m_server.ReadLine(60000).c_str());
    }
    int Port() const { return m_port; }

private:
    testsupport::PipedChild m_server;
    int m_port = 0;
};

inline std::string TestSourceDir()
{
    const char* s = std::getenv("HALVIO_SOURCE_DIR");
    return std::string(s ? s : ".") + "/tests/Web";
}

inline std::filesystem::path MakeTempDir(const char* tag)
{
    const std::string made = testsupport::MakeTestFolder(std::string("halvio-web-") + tag);
    if (made.empty()) throw std::runtime_error("mkdtemp");
    return made;
}

#include "Halvio/Web/WebContainer.h"

// Serves `root` over FTP with its read and write areas, and points the web settings (plain
// anonymous login, no proxy, normal read area) at that server.
inline std::unique_ptr<LocalServer> StartFtpServerWith(const std::filesystem::path& root,
                                                       const std::vector<std::string>& options)
{
    std::filesystem::create_directories(root / "ReadOnly");
    std::filesystem::create_directories(root / "WriteOnly");
    SetWebLogin("", "");
    SetWebProxySetting("");
    SetWebTestMode(false);
    std::vector<std::string> args{TestSourceDir() + "/ftp_server.py", root.string()};
    args.insert(args.end(), options.begin(), options.end());
    auto server = std::make_unique<LocalServer>(args);
    SetWebServer("127.0.0.1:" + std::to_string(server->Port()));
    return server;
}

inline std::unique_ptr<LocalServer> StartFtpServer(const std::filesystem::path& root, bool slow = false,
                                                   bool stall = false)
{
    std::filesystem::create_directories(root / "ReadOnly");
    std::filesystem::create_directories(root / "WriteOnly");
    SetWebLogin("", "");
    SetWebProxySetting("");
    SetWebTestMode(false);
    std::vector<std::string> args{TestSourceDir() + "/ftp_server.py", root.string()};
    if (slow) args.push_back("slow");
    if (stall) args.push_back("stall");
    auto server = std::make_unique<LocalServer>(args);
    SetWebServer("127.0.0.1:" + std::to_string(server->Port()));
    return server;
}
