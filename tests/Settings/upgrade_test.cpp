// The upgrade from the settings sheet across processes: the program checks for an upgrade, and
// only a download whose checksum matches is handed to Postexec, which starts it once the program
// has ended. This process takes over what the program leaves behind and reaps it, so nothing
// outlives the test.
#include <sys/prctl.h>
#include <sys/wait.h>

#include <QTest>
#include <algorithm>
#include <fstream>

#include "SettingsFixture.h"
#include "tests/HalvioMonitor/ProcessRig.h"
#include "tests/Web/UpdateOffer.h"

namespace fs = std::filesystem;
using namespace settings_test;

namespace {

// Reaps every child that has ended, and waits up to `ms` for all the `wanted` ones (named as
// they ran) among them. Returns those of them it reaped, sorted.
std::vector<std::string> Reap(const std::vector<std::string>& wanted, int ms) {
  std::vector<std::string> reaped;
  for (int waited = 0;;) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid > 0) {
      std::ifstream comm("/proc/" + std::to_string(info.si_pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      waitpid(info.si_pid, nullptr, 0);
      if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) reaped.push_back(name);
      continue;
    }
    if (reaped.size() >= wanted.size() || waited >= ms) break;
    QTest::qWait(20);
    waited += 20;
  }
  std::sort(reaped.begin(), reaped.end());
  return reaped;
}

class UpgradeFromTheSheet : public SettingsTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    if (HasFatalFailure()) return;
    // What the program leaves running comes to this process when the program ends.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override {
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    SettingsTest::TearDown();
  }
};

TEST_P(UpgradeFromTheSheet, OnlyAMatchingDownloadRunsAndOnlyAfterTheProgramEnded) {
  const bool matching = GetParam();
  UpdateOffer offer(dir_ / "offer", prog, matching);
  ASSERT_GT(offer.server->Port(), 0);
  rig::Proc program(std::string(std::getenv("HALVIO_TEST_BIN_DIR")) + "/settings_upgrader",
                    {"127.0.0.1:" + std::to_string(offer.server->Port())});
  const int status = program.Wait(60000);
  ASSERT_NE(status, -1) << "the program did not end";
  const std::vector<std::string> output = program.Output();
  // The download takes the program's own name for the offer; the process it runs is named by
  // that file's name, cut to the 15 characters a process name holds.
  const fs::path downloaded = prog / "Download" / UpdateFileName(1700000000, "setup.sh");
  std::vector<std::string> started{"Postexec", downloaded.filename().string().substr(0, 15)};
  std::sort(started.begin(), started.end());
  if (matching) {
    EXPECT_EQ(status, 0) << "the sheet did not end the program";
    EXPECT_EQ(output, std::vector<std::string>{"update window: File download complete. Press Continue to proceed with the Update."});
    // Postexec and the installer it started came to this process; both ended and are reaped.
    EXPECT_EQ(Reap(started, 30000), started);
    EXPECT_EQ(ReadFile(offer.record), "after 0 " + downloaded.string() + "\n");
  } else {
    EXPECT_EQ(status, 1) << "the program must stay when nothing was handed over";
    EXPECT_EQ(output, (std::vector<std::string>{"update window: Update Error: The downloaded file failed its integrity check.",
                                                "the sheet stays open"}));
    EXPECT_EQ(Reap(started, 0), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir_ / "state" / "Postexec"));
    EXPECT_FALSE(fs::exists(offer.record));
    EXPECT_FALSE(fs::exists(downloaded));
  }
}

INSTANTIATE_TEST_SUITE_P(Checksums, UpgradeFromTheSheet, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("Matching") : std::string("Wrong"); });

}  // namespace
