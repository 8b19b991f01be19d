#include "Halvio/Web/WebUpdate.h"
#include "Servers.h"
#include "platform/core/Sync.h"
#include "platform/core/Window.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr std::time_t kProgramTime = 1600000000;

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = MakeTempDir("uftp");
        program = MakeTempDir("uprog");
        fs::create_directories(root / "ReadOnly/Updates");
        std::ofstream(program / "Halvio") << "program";
        struct utimbuf times {kProgramTime, kProgramTime};
        utime((program / "Halvio").c_str(), &times);
        std::ofstream(root / "ReadOnly/Updates/setup.bin", std::ios::binary) << payload;
        server = StartFtpServer(root);
        ASSERT_GT(server->Port(), 0);
        window = CreateMessageWindow([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg != WM_UPDATE_NOTIFY) return 0;
            codes.push_back(static_cast<int>(w));
            if (w == UPDATE_AVAILABLE) asked = l;
            if (w >= UPDATE_READY) done.Set();
            return w == UPDATE_AVAILABLE ? answer : 0;
        });
    }
    void TearDown() override
    {
        DestroyWindow(window);
        server.reset();
        fs::remove_all(root);
        fs::remove_all(program);
    }
    void Toc(const std::string& text) { std::ofstream(root / "ReadOnly/Updates/Toc.lst", std::ios::binary) << text; }
    std::vector<int> Run(CWebUpdate& update)
    {
        update.SetProgramPath((program / "Halvio").string());
        EXPECT_EQ(update.Start(window, WM_UPDATE_NOTIFY), S_OK);
        EXPECT_TRUE(done.Wait(60000, platform::Pump::All));
        while (update.IsRunning()) platform::Event(true).Wait(10, platform::Pump::All);
        return codes;
    }
    std::string Row(std::time_t time, const std::string& size, int flags, const std::string& tail)
    {
        return "Halvio," + std::to_string(time) + "," + size + "," + std::to_string(flags) + "," + tail + "\r\n";
    }

    const std::string payload = "installer bytes";
    fs::path root, program;
    std::unique_ptr<LocalServer> server;
    HWND window = nullptr;
    std::vector<int> codes;
    LPARAM asked = -1;
    LRESULT answer = 1;
    platform::Event done{true};
};

TEST_F(UpdateTest, NewerProgramIsDownloadedAndRunOnlyWhenItsChecksumMatches)
{
    std::ofstream(program / "probe", std::ios::binary) << payload;
    std::string good = FileSha256((program / "probe").string());
    fs::remove(program / "probe");
    ASSERT_EQ(good.size(), 64u);
    Toc(Row(kProgramTime + 86401, "0x0f", 1, "ReadOnly/Updates/setup.bin,setup.bin," + good) + "Other,1,2,3,4\r\n");
    CWebUpdate update;
    EXPECT_EQ(Run(update), (std::vector<int>{1, 2, 5, 3, 6}));
    EXPECT_EQ(asked, 15);
    fs::path downloaded = program / "Download/setup.bin";
    EXPECT_EQ(update.RunAfterPath(), downloaded.string());
    EXPECT_TRUE(fs::exists(downloaded));
    EXPECT_FALSE(fs::exists(program / "NewToc.lst"));
}

TEST_F(UpdateTest, ProgramWithAWrongOrMissingChecksumIsRemovedAndNeverOffered)
{
    for (std::string tail : {"ReadOnly/Updates/setup.bin,setup.bin," + std::string(64, '0'),
                             std::string("ReadOnly/Updates/setup.bin,setup.bin")}) {
        SCOPED_TRACE(tail);
        codes.clear();
        done.Reset();
        Toc(Row(kProgramTime + 999999, "15", 1, tail));
        CWebUpdate update;
        EXPECT_EQ(Run(update), (std::vector<int>{1, 2, 5, 3, 9}));
        EXPECT_EQ(update.RunAfterPath(), "");
        EXPECT_EQ(update.Result(), WEB_E_INTEGRITY);
        EXPECT_FALSE(fs::exists(program / "Download/setup.bin"));
    }
}

TEST_F(UpdateTest, OutcomesOfTheTableOfContents)
{
    struct Case {
        const char* name;
        std::string toc;  // empty: no table on the server
        LRESULT answer;
        std::vector<int> codes;
    } cases[] = {
        {"exactly a day newer", Row(kProgramTime + 86400, "15", 1, "ReadOnly/Updates/setup.bin,setup.bin"), 1,
         {1, 2, 7}},
        {"user says no", Row(kProgramTime + 90000, "15", 0, "ReadOnly/Updates/setup.bin,setup.bin"), 0, {1, 2, 5, 8}},
        {"size 0 is not asked", Row(kProgramTime + 90000, "0", 0, "ReadOnly/Updates/setup.bin,setup.bin"), 1,
         {1, 2, 3, 6}},
        {"five fields", Row(kProgramTime + 90000, "15", 0, "ReadOnly/Updates/setup.bin"), 1, {1, 2, 5, 3, 9}},
        {"four fields", "Halvio,1900000000,15,0\r\n", 1, {1, 2, 7}},
        {"blank line", " ", 1, {1, 2, 7}},
        {"empty file", "EMPTY", 1, {1, 2, 10}},
        {"no table", "", 1, {1, 2, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codes.clear();
        done.Reset();
        answer = c.answer;
        fs::remove(root / "ReadOnly/Updates/Toc.lst");
        if (c.toc == "EMPTY") Toc("");
        else if (!c.toc.empty()) Toc(c.toc);
        CWebUpdate update;
        EXPECT_EQ(Run(update), c.codes);
        EXPECT_EQ(update.RunAfterPath(), "");
        fs::remove_all(program / "Download");
    }
}

TEST(UpdateToc, RowsFieldsAndNumbers)
{
    UpdateTocList toc;
    toc.SetLines({"Halvio,\"0x10\",010,1,\"a,b\",\"say \"\"hi\"\"\"", "short,1", "later,1,2,3,4"});
    std::uint32_t n = 0;
    EXPECT_EQ(toc.GetTime(0, n), S_OK);
    EXPECT_EQ(n, 16u);
    EXPECT_EQ(toc.GetSize(0, n), S_OK);
    EXPECT_EQ(n, 8u);
    std::string text;
    EXPECT_EQ(toc.GetRemotePath(0, text), S_OK);
    EXPECT_EQ(text, "a,b");
    EXPECT_EQ(toc.GetLocalName(0, text), S_OK);
    EXPECT_EQ(text, "say \"hi\"");
    EXPECT_EQ(toc.GetChecksum(0, text), E_FAIL);
    EXPECT_EQ(toc.GetTime(1, n), E_FAIL);
    EXPECT_EQ(toc.GetTime(3, n), E_FAIL);
    EXPECT_EQ(toc.GetTime(-1, n), E_FAIL);
    EXPECT_EQ(toc.FindRow("HALVIO"), 0);
    EXPECT_EQ(toc.FindRow("later"), -1);  // the short row ends the search
    EXPECT_EQ(UpdateTocList::ParseNumber("123abc"), 123u);
    EXPECT_EQ(UpdateTocList::ParseNumber("junk"), 0u);
    EXPECT_EQ(UpdateTocList::ParseNumber("099"), 0u);
    EXPECT_EQ(UpdateTocList::ParseNumber("0xFFFFFFFFFF"), 0xffffffffu);
}

}  // namespace
