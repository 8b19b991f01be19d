// The hand-over of a downloaded update across processes: a program runs "Update Halvio™",
// hands the file to Postexec and exits; the downloaded probe starts once, after it ended.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/os/Process.h"
#include "tests/support/Files.h"
#include "tests/Web/UpdateOffer.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;

namespace {

class HandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path().toStdString();
    program = root / "program";
    state = root / "state";
    offer = std::make_unique<UpdateOffer>(root, program);
    record = offer->record;
    server = offer->server.get();
    ASSERT_GT(server->Port(), 0);
  }
  // Runs the starter rig; its exit status.
  int RunStarter(bool tamper) {
    // The starter inherits these variables when it is launched. They are removed right afterwards,
    // so the test process does not keep them.
    setenv("HALVIO_PROGRAM_DIR", program.c_str(), 1);
    setenv("HALVIO_STATE_DIR", state.c_str(), 1);
    std::vector<std::string> args{std::string(std::getenv("HALVIO_TEST_BIN_DIR")) + "/update_starter",
                                  "127.0.0.1:" + std::to_string(server->Port())};
    if (tamper) args.push_back("tamper");
    pid_t pid = platform::StartProcess(args);
    unsetenv("HALVIO_PROGRAM_DIR");
    unsetenv("HALVIO_STATE_DIR");
    // If the wait never fills in a status, -1 is returned, which matches neither the 0 nor the 1
    // the tests expect.
    int status = -1;
    EXPECT_TRUE(platform::WaitForProcess(pid, 60000, &status));
    return status;
  }

  QTemporaryDir tmp;
  fs::path root, program, state, record;
  std::unique_ptr<UpdateOffer> offer;
  // Borrowed from `offer`, which owns the server; valid only as long as `offer` lives.
  LocalServer* server = nullptr;
};

TEST_F(HandOverTest, TheProgramStartsOnceWithOneArgumentAfterTheStarterEnded) {
  ASSERT_EQ(0, RunStarter(false));
  // The downloaded program runs only after the starter has ended, so its record may not exist yet
  // when RunStarter returns. 1000 rounds of 10 ms allow about 10 s.
  for (int i = 0; i < 1000 && ReadFileBytes(record).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  fs::path downloaded = program / "Download" / UpdateFileName(1700000000, "setup.sh");
  // The whole file is compared, so a second line from a second start would fail here.
  EXPECT_EQ("after 0 " + downloaded.string() + "\n", ReadFileBytes(record));
  EXPECT_EQ(ReadFileBytes(program / "Postexec"), ReadFileBytes(state / "Postexec"));
  // Exactly read, write and execute for the owner and nothing for others. The mask leaves set-id
  // and sticky bits out of the comparison.
  EXPECT_EQ(fs::perms::owner_all, fs::status(downloaded).permissions() & fs::perms::all);
}

TEST_F(HandOverTest, AFileChangedAfterItsDownloadIsRefusedAndNothingStarts) {
  EXPECT_EQ(1, RunStarter(true));
  // With no Postexec copied to the state folder there was no hand-over, so the record can be
  // checked at once without waiting for a late start.
  EXPECT_FALSE(fs::exists(state / "Postexec"));
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
