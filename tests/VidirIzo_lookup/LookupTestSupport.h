// A program folder whose profile points the lookup at the local CDDB server, and trace capture.
#pragma once

#include "tests/support/TestFolder.h"

#include "Diag.h"
#include "VidirIzo/AspiBus.h"
#include "platform/net/CddbControl.h"
#include "platform/os/Profile.h"
#include "tests/platform_net/CddbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace lookuptest {

// The id follows from the frame numbers at 75 frames a second: the tracks start at 2 s and 242 s,
// whose digits sum to 2 + 8 = 10 (0a); the lead-out at 508 s less the first start leaves 506 s
// (01fa); there are two tracks (02).
constexpr const char* kToc = "150 18150 38150";  // disc id 0a01fa02

// An xmcd entry with the given title and track count.
inline std::string Entry(const std::string& title, int tracks, const std::string& extra = "")
{
    std::string text = "# xmcd\n#\nDISCID=0a01fa02\nDTITLE=" + title + "\nDYEAR=2001\n";
    for (int i = 0; i < tracks; ++i) text += "TTITLE" + std::to_string(i) + "=Track " + std::to_string(i + 1) + "\n";
    return text + extra + "PLAYORDER=\n";
}

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(server.Port(), 0) << "the CDDB test server did not start";
        folder = testsupport::MakeTestFolder("halvio-lookup");
        ::setenv("HALVIO_PROGRAM_DIR", folder.c_str(), 1);
        ::setenv("HALVIO_STATE_DIR", (folder + "/state").c_str(), 1);
        UseServer(server.Url());
        Set("Internet", "CDDBSubmitURL", server.SubmitUrl());
        Set("Internet", "CDDBTimeout", "5");
    }
    void TearDown() override
    {
        // The dialogs are set for the whole process, so one test's script must not answer in the
        // next.
        platform::net::SetCddbDialogs(nullptr);
        ::unsetenv("HALVIO_PROGRAM_DIR");
        // gtest runs TearDown even when SetUp has failed, so the folder may not have been made.
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    void Set(const char* section, const char* key, const std::string& value)
    {
        WritePrivateProfileString(section, key, value.c_str(), CDProfilePath().c_str());
    }
    std::string Get(const char* section, const char* key)
    {
        char buffer[256];
        GetPrivateProfileString(section, key, "<none>", buffer, sizeof buffer, CDProfilePath().c_str());
        return buffer;
    }
    void UseServer(const std::string& url) { Set("Internet", "CDDBServerURL", url); }

    cddbtest::CddbServer server;
    std::string folder;
};

// Collects the debugger output of a scope.
class Traces {
public:
    Traces()
    {
        SetDebugOutput(true);
        ::testing::internal::CaptureStderr();
    }
    ~Traces()
    {
        if (!done_) Text();
    }
    std::string Text()
    {
        // gtest allows one stderr capture at a time and hands out its text once, so the first call
        // ends the capture and keeps the text. Output written after that call is not in it, even
        // when Text is called again.
        if (!done_) text_ = ::testing::internal::GetCapturedStderr(), done_ = true;
        SetDebugOutput(false);
        return text_;
    }

private:
    bool done_ = false;
    std::string text_;
};

// Waits (as the owner's timer would poll) until the condition holds or 15 s have passed.
template <class F>
bool Eventually(F&& condition)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!condition()) {
        // The condition is tried at least once, and the clock is read only after it failed; a
        // condition that blocks is not cut short.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Dialogs that answer as told.
struct ScriptedDialogs : platform::net::CddbDialogs {
    int choice = 0;
    bool confirm = true;
    int chooseCalls = 0;
    int registerCalls = 0;
    bool Register(HWND, platform::net::CddbUserInfo&) override
    {
        ++registerCalls;
        return false;
    }
    int ChooseMatch(HWND, const std::vector<platform::net::CddbDisc>&) override
    {
        ++chooseCalls;
        return choice;
    }
    bool EditDisc(HWND, platform::net::CddbDisc& disc) override
    {
        // The fields are written whatever the answer, so a refusal shows in the return value
        // alone. The disc must have at least one track.
        disc.artist = "Me";
        disc.title = "Home Recording";
        disc.tracks[0].title = "First";
        return confirm;
    }
    void MusicBrowser(HWND, const platform::net::CddbDisc*) override {}
};

}  // namespace lookuptest
