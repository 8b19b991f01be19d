// Loopback servers for the tests: a Python FTP or HTTP server on a free port, stopped when
// the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            if (!std::getenv("HALVIO_SERVER_LOG")) {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 2);
            }
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            static std::string python = "/usr/bin/python3";
            argv.push_back(python.data());
            std::vector<std::string> copy = args;
            for (auto& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        std::FILE* f = fdopen(out[0], "r");
        if (!f || std::fscanf(f, "%d", &m_port) != 1) m_port = 0;
        if (f) std::fclose(f);
    }
    ~LocalServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

inline std::string TestSourceDir()
{
    const char* s = std::getenv("HALVIO_SOURCE_DIR");
    return std::string(s ? s : ".") + "/tests/Web";
}

inline std::filesystem::path MakeTempDir(const char* tag)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("halvio-web-") + tag + "-XXXXXX")).string();
    char* made = mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp");
    return made;
}

#include "Halvio/Web/WebContainer.h"

// Serves `root` over FTP with its read and write areas, and points the web settings (plain
// anonymous login, no proxy, normal read area) at that server.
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
