/*
 * Drives CWebUpdate against a local FTP server, with a message window in the role of the program.
 * The window's handler records each notice code, answers the question with a preset reply and
 * signals an event at a closing code. Run starts an update and pumps messages until that event and
 * the end of the update's thread, then hands back the codes. A test writes a table of contents and
 * the files it offers, runs, and compares codes, result and folder contents. Codes, reply and
 * event belong to the fixture, so tests with several rounds must clear them in between.
 */
#include "Halvio/Web/WebUpdate.h"
#include "Servers.h"
#include "SigningKeyPair.h"
#include "platform/core/Sync.h"
#include "platform/core/Window.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <fstream>
#include <map>
#include <openssl/evp.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Given to the program file as its modification time. An offer is measured against it, and the
// tests place their offers relative to it: 86400 seconds later is not yet an update, 86401 is.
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
        // Messages are delivered while the test's own thread pumps, so the handler runs inside the
        // waits of the tests and not at arbitrary moments.
        window = CreateMessageWindow([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg != WM_UPDATE_NOTIFY) return 0;
            codes.push_back(static_cast<int>(w));
            if (w == UPDATE_AVAILABLE) asked = l;
            // Relies on the order of the codes: those from UPDATE_READY upwards close an update. A
            // new code for a step on the way has to stay below it, or Run would stop waiting too
            // early.
            if (w >= UPDATE_READY) done.Set();
            // The return value is the reply to the question: nonzero accepts and 0 declines.
            return w == UPDATE_AVAILABLE ? answer : 0;
        });
    }
    // The window goes first, so that no late notice reaches a handler that writes to this
    // fixture's members.
    void TearDown() override
    {
        DestroyWindow(window);
        server.reset();
        fs::remove_all(root);
        fs::remove_all(program);
    }
    // Replaces the previous table. An empty text still creates a file, which is a different case
    // from having no table at all.
    void Toc(const std::string& text) { std::ofstream(root / "ReadOnly/Updates/Toc.lst", std::ios::binary) << text; }
    // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. The
    // closing notice can arrive before the thread has ended, so a second loop pumps until
    // IsRunning is false; only then are result and files final. It neither clears codes nor resets
    // done, which is left to the caller.
    std::vector<int> Run(CWebUpdate& update)
    {
        update.SetProgramPath((program / "Halvio").string());
        EXPECT_EQ(update.Start(window, WM_UPDATE_NOTIFY), S_OK);
        EXPECT_TRUE(done.Wait(60000, platform::Pump::All));
        while (update.IsRunning()) platform::Event(true).Wait(10, platform::Pump::All);
        return codes;
    }
    // The first four fields are name, time, size and flags; tail supplies the remote path and,
    // where wanted, the offered name and the checksum. Size is text so that a test can write it in
    // hexadecimal.
    std::string Row(std::time_t time, const std::string& size, int flags, const std::string& tail)
    {
        return "Halvio," + std::to_string(time) + "," + size + "," + std::to_string(flags) + "," + tail + "\r\n";
    }

    const std::string payload = "installer bytes";
    fs::path root, program;
    std::unique_ptr<LocalServer> server;
    HWND window = nullptr;
    std::vector<int> codes;
    // Holds the size passed along with the question; -1 means that no question has come.
    LPARAM asked = -1;
    LRESULT answer = 1;
    platform::Event done{true};
};

// Goes through a file because FileSha256 takes a path. Using the program's own function gives the
// sum in the form that the table of contents carries.
std::string Sha256Of(const std::string& data)
{
    fs::path probe = MakeTempDir("sha") / "probe";
    std::ofstream(probe, std::ios::binary) << data;
    std::string sum = FileSha256(probe.string());
    fs::remove_all(probe.parent_path());
    return sum;
}

// Changes one byte and keeps the length. A digit has its lowest bit flipped and stays a digit, so
// '4' becomes '5'; another byte has 0x20 flipped, so the 't' at index 3 of the payload becomes
// 'T'.
std::string FlipByte(std::string text, size_t at)
{
    text[at] = static_cast<char>(text[at] ^ (text[at] >= '0' && text[at] <= '9' ? 0x01 : 0x20));
    return text;
}

TEST_F(UpdateTest, ProgramRunsOnlyWithAGoodSignatureFromTheConfiguredKey)
{
    SigningKeyPair keys;
    // The public key is configured in the profile beside the program, while the server supplies
    // the signature.
    std::ofstream(program / "Halvio.INI") << "[Internet]\r\nUpdateSigningKey=" << keys.PublicHex() << "\r\n";
    const std::string goodSum = Sha256Of(payload), goodSig = keys.Sign(payload);
    const std::string tampered = FlipByte(payload, 3);
    // Each failing row breaks one link. The changed program comes with a checksum that matches it,
    // so only the signature can expose it; in the next row program and signature agree and only
    // the checksum is off. A missing value counts as a failure, not as a check to skip.
    struct Case {
        const char* name;
        std::string served, sum, sig;
        bool runs;
    } cases[] = {
        {"signed program", payload, goodSum, goodSig, true},
        {"program changed with its checksum", tampered, Sha256Of(tampered), goodSig, false},
        {"table of contents changed", payload, FlipByte(goodSum, 10), goodSig, false},
        {"signature changed", payload, goodSum, FlipByte(goodSig, 20), false},
        {"signature missing", payload, goodSum, "", false},
        {"checksum missing", payload, "", goodSig, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codes.clear();
        done.Reset();
        std::ofstream(root / "ReadOnly/Updates/setup.bin", std::ios::binary | std::ios::trunc) << c.served;
        // Removes the previous round's signature, without which the row with a missing signature
        // would find the old one.
        fs::remove(root / "ReadOnly/Updates/setup.bin.sig");
        if (!c.sig.empty()) std::ofstream(root / "ReadOnly/Updates/setup.bin.sig", std::ios::binary) << c.sig;
        std::string tail = "ReadOnly/Updates/setup.bin,setup.bin";
        if (!c.sum.empty()) tail += "," + c.sum;
        Toc(Row(kProgramTime + 86401, "0x0f", 1, tail) + "Other,1,2,3,4\r\n");
        CWebUpdate update;
        // The final name is built from the offered time, 1600086401 here, plus the extension of
        // the offered name.
        fs::path downloaded = program / "Download" / ("Halvio-update-" + std::to_string(kProgramTime + 86401) + ".bin");
        if (c.runs) {
            // 5 is the question and 3 comes once it is accepted; 6 closes a usable download and 9
            // a failed one.
            EXPECT_EQ(Run(update), (std::vector<int>{1, 2, 5, 3, 6}));
            // The size field "0x0f" is read as hexadecimal, so the question carries 15.
            EXPECT_EQ(asked, 15);
            EXPECT_EQ(update.RunAfterPath(), downloaded.string());
            EXPECT_EQ(update.RunAfterChecksum(), goodSum);
            EXPECT_TRUE(fs::exists(downloaded));
        } else {
            // The same steps up to 3: the refusal comes after the download, when there are bytes
            // to check.
            EXPECT_EQ(Run(update), (std::vector<int>{1, 2, 5, 3, 9}));
            EXPECT_EQ(update.Result(), WEB_E_INTEGRITY);
            EXPECT_EQ(update.RunAfterPath(), "");
            EXPECT_FALSE(fs::exists(downloaded));
        }
        // Nothing but the checked program under its final name.
        std::vector<std::string> left;
        // The iterator throws when its folder is missing, so a refused download must leave an
        // empty Download folder and not remove it.
        for (auto& e : fs::directory_iterator(program / "Download")) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, c.runs ? std::vector<std::string>{downloaded.filename().string()} : std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(program / "NewToc.lst"));
        fs::remove_all(program / "Download");
    }
}

// The table of contents names no local file: whatever its name field says, the download
// lands in the program's own Download folder under a name of the program's, and neither the
// user's Downloads folder nor a file already in Download is written or deleted.
TEST_F(UpdateTest, TheOfferedNameNeverPicksAFileToWriteOrDelete)
{
    fs::path downloads = program / "user-downloads";
    setenv("XDG_DOWNLOAD_DIR", downloads.c_str(), 1);
    // Both names that the table offers below already exist in both folders, so a write or deletion
    // by the offered name would show.
    for (const char* name : {"notes.txt", "setup.bin"}) {
        fs::create_directories(downloads);
        std::ofstream(downloads / name, std::ios::binary) << "user's " << name;
        fs::create_directories(program / "Download");
        std::ofstream(program / "Download" / name, std::ios::binary) << "kept " << name;
    }
    // Maps relative path to content, so one comparison finds added, missing and changed files.
    auto listing = [](const fs::path& folder) {
        std::map<std::string, std::string> out;
        for (auto& e : fs::recursive_directory_iterator(folder))
            out[e.path().lexically_relative(folder).string()] = testsupport::ReadFileBytes(e.path());
        return out;
    };
    const auto userBefore = listing(downloads);
    const auto ownBefore = listing(program / "Download");
    const std::time_t offered = kProgramTime + 86401;
    const std::string base = "Halvio-update-" + std::to_string(offered);
    const std::string remote = "ReadOnly/Updates/setup.bin";
    // Just the extension of the offered name is used, and not every one: .txt and .bin are kept,
    // while ".", "..", an empty name and .verylongext add nothing. An empty kept marks the row
    // that must fail in both rounds.
    struct Case {
        std::string row, kept;
    } cases[] = {
        {remote + ",notes.txt,", base + ".txt"},
        {remote + ",setup.bin,", base + ".bin"},
        {remote + ",.,", base},
        {remote + ",..,", base},
        {remote + ",,", base},
        {remote + ",../../x.verylongext,", base},
        {remote, ""},  // five fields: no name and no checksum
    };
    for (const auto& c : cases) {
        for (bool right : {true, false}) {
            SCOPED_TRACE(c.row + (right ? " right" : " wrong"));
            codes.clear();
            done.Reset();
            const bool five = c.kept.empty();
            // The wrong checksum has the right length, so it fails by its value and not by its
            // form. The row with five fields gets none at all.
            Toc(Row(offered, "15", 1, five ? c.row : c.row + (right ? Sha256Of(payload) : std::string(64, '0'))));
            CWebUpdate update;
            Run(update);
            auto own = ownBefore;
            if (right && !five) {
                // The flag is 1, but this test configures no signing key; a matching checksum then
                // ends in UPDATE_SAVED, with the file kept under the program's own name.
                EXPECT_EQ(codes.back(), UPDATE_SAVED);
                EXPECT_EQ(update.SavedPath(), (program / "Download" / c.kept).string());
                own[c.kept] = payload;
            } else {
                EXPECT_EQ(update.Result(), WEB_E_INTEGRITY);
                EXPECT_EQ(update.SavedPath(), "");
            }
            EXPECT_EQ(listing(downloads), userBefore);
            EXPECT_EQ(listing(program / "Download"), own);
            // Brings Download back to its first state for the next round; removing a file that was
            // not written is no error. The guard matters because an empty name would denote the
            // Download folder itself.
            if (!c.kept.empty()) fs::remove(program / "Download" / c.kept);
        }
    }
    unsetenv("XDG_DOWNLOAD_DIR");
}

TEST_F(UpdateTest, ResetOrStartWhileTheQuestionIsOpenWithdrawsItAndLeavesNothingBehind)
{
    Toc(Row(kProgramTime + 86401, "15", 0, "ReadOnly/Updates/setup.bin,setup.bin"));
    // Sleeps instead of pumping, for up to 2000 * 10 ms = 20 seconds. Pumping would deliver the
    // question and end the state that these cases need.
    auto waitAsking = [](CWebUpdate& update) {
        // The window thread does not serve its messages meanwhile: the question stays queued.
        for (int i = 0; i < 2000 && !update.IsAsking(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return update.IsAsking();
    };
    // Pumps for about 200 ms, so that a notice still in the queue would be delivered and recorded
    // before the codes are compared.
    auto settle = [] {
        for (int i = 0; i < 20; ++i) platform::Event(true).Wait(10, platform::Pump::All);
    };
    {
        SCOPED_TRACE("reset while the question waits in the queue");
        CWebUpdate update;
        update.SetProgramPath((program / "Halvio").string());
        ASSERT_EQ(update.Start(window, WM_UPDATE_NOTIFY), S_OK);
        ASSERT_TRUE(waitAsking(update));
        // Called on the very thread that would have to answer. Reset must take the question back,
        // since waiting here for a reply could not end.
        update.Reset();
        EXPECT_FALSE(update.IsRunning());
        settle();
        EXPECT_EQ(codes, (std::vector<int>{1, 2}));  // the withdrawn question never ran
        EXPECT_FALSE(fs::exists(program / "NewToc.lst"));
        EXPECT_FALSE(fs::exists(program / "Download/setup.bin"));
        std::error_code ec;
        EXPECT_TRUE(!fs::exists(program / "Download") || fs::is_empty(program / "Download", ec));
    }
    {
        SCOPED_TRACE("a new start while the question waits");
        codes.clear();
        // Declines, so the second start ends at 8 without a download.
        answer = 0;
        CWebUpdate update;
        update.SetProgramPath((program / "Halvio").string());
        ASSERT_EQ(update.Start(window, WM_UPDATE_NOTIFY), S_OK);
        ASSERT_TRUE(waitAsking(update));
        ASSERT_EQ(update.Start(window, WM_UPDATE_NOTIFY), S_OK);
        EXPECT_TRUE(done.Wait(60000, platform::Pump::All));
        while (update.IsRunning()) platform::Event(true).Wait(10, platform::Pump::All);
        // The first run's 1 and 2 were already queued and still arrive, but its question does not:
        // 5 appears once, for the second run.
        EXPECT_EQ(codes, (std::vector<int>{1, 2, 1, 2, 5, 8}));
        EXPECT_FALSE(fs::exists(program / "NewToc.lst"));
    }
    {
        SCOPED_TRACE("reset from inside the question");
        codes.clear();
        done.Reset();
        CWebUpdate update;
        bool resetReturned = false;
        // This handler captures update and resetReturned by reference, so its window is destroyed
        // before they go out of scope. It does not set done, which is why the loop below watches
        // resetReturned.
        HWND asking = CreateMessageWindow([&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
            if (msg != WM_UPDATE_NOTIFY) return 0;
            codes.push_back(static_cast<int>(w));
            if (w == UPDATE_AVAILABLE) {
                update.Reset();  // the program's exit while its question is up
                resetReturned = true;
                // Accepts after the reset. The answer must have no effect: no code may follow 5,
                // and nothing may be downloaded.
                return 1;
            }
            return 0;
        });
        update.SetProgramPath((program / "Halvio").string());
        ASSERT_EQ(update.Start(asking, WM_UPDATE_NOTIFY), S_OK);
        for (int i = 0; i < 6000 && !resetReturned; ++i) platform::Event(true).Wait(10, platform::Pump::All);
        EXPECT_TRUE(resetReturned);
        EXPECT_FALSE(update.IsRunning());
        settle();
        DestroyWindow(asking);
        EXPECT_EQ(codes, (std::vector<int>{1, 2, 5}));
        EXPECT_EQ(update.RunAfterPath(), "");
        EXPECT_FALSE(fs::exists(program / "NewToc.lst"));
        EXPECT_FALSE(fs::exists(program / "Download/setup.bin"));
        std::error_code ec;
        EXPECT_TRUE(!fs::exists(program / "Download") || fs::is_empty(program / "Download", ec));
    }
}

TEST_F(UpdateTest, OutcomesOfTheTableOfContents)
{
    // A size of 0 skips the question, so 5 is missing there. A row with four fields has no remote
    // path and counts as no update, 7, just like a blank line. The text EMPTY stands for a file
    // without content, because an empty toc already means no file; both of these end in 10.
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
        {"five fields", Row(kProgramTime + 90000, "15", 0, "ReadOnly/Updates/setup.bin"), 1, {1, 2, 5, 3, 6}},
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
        // Holds in every case because the rows that get as far as a download have flags 0; the one
        // row with flags 1 is not new enough.
        EXPECT_EQ(update.RunAfterPath(), "");
        fs::remove_all(program / "Download");
    }
}

TEST(UpdateToc, RowsFieldsAndNumbers)
{
    UpdateTocList toc;
    // Quotes keep a comma inside a field, and a doubled quote inside them stands for one. The
    // second row is too short to be an offer.
    toc.SetLines({"Halvio,\"0x10\",010,1,\"a,b\",\"say \"\"hi\"\"\"", "short,1", "later,1,2,3,4"});
    std::uint32_t n = 0;
    EXPECT_EQ(toc.GetTime(0, n), S_OK);
    // Numbers follow the C prefixes: 0x10 is 16, and 010 in the next field is octal and gives 8.
    EXPECT_EQ(n, 16u);
    EXPECT_EQ(toc.GetSize(0, n), S_OK);
    EXPECT_EQ(n, 8u);
    std::string text;
    EXPECT_EQ(toc.GetRemotePath(0, text), S_OK);
    EXPECT_EQ(text, "a,b");
    EXPECT_EQ(toc.GetLocalName(0, text), S_OK);
    EXPECT_EQ(text, "say \"hi\"");
    // A missing checksum is reported as a failure, while the other fields of the row can still be
    // read.
    EXPECT_EQ(toc.GetChecksum(0, text), E_FAIL);
    EXPECT_EQ(toc.GetTime(1, n), E_FAIL);
    // The rows are 0 to 2, so 3 lies just past the end; a negative index fails in the same way.
    EXPECT_EQ(toc.GetTime(3, n), E_FAIL);
    EXPECT_EQ(toc.GetTime(-1, n), E_FAIL);
    EXPECT_EQ(toc.FindRow("HALVIO"), 0);
    EXPECT_EQ(toc.FindRow("later"), -1);  // the short row ends the search
    // Reading stops at the first character that does not fit, and with no digits at all the value
    // is 0. In "099" the leading 0 selects octal, where 9 is no digit, so 0 is left. A value too
    // large for 32 bits becomes the largest one and does not wrap.
    EXPECT_EQ(UpdateTocList::ParseNumber("123abc"), 123u);
    EXPECT_EQ(UpdateTocList::ParseNumber("junk"), 0u);
    EXPECT_EQ(UpdateTocList::ParseNumber("099"), 0u);
    EXPECT_EQ(UpdateTocList::ParseNumber("0xFFFFFFFFFF"), 0xffffffffu);
}

}  // namespace
