/*
 * Tests HID access over local sockets, serial ports over pseudo-terminals, the alarm messages of
 * the hidden window, and the radioctl and emulator programs as child processes. An emulator mostly
 * plays the radio: what the PC side sent is checked in its state or received frames, and what
 * comes back is read from the device, the posted messages or a program's output. Device discovery
 * is steered by environment variables, which hold for the whole process, so they are set before
 * the calls that depend on them. Waits on threads, children and messages are needed because both
 * sides run at the same time.
 */
#include "tests/support/TestFolder.h"
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include <fstream>

#include "CommAPI/CommAPIHiddenWindow.h"
#include "RadioFixture.h"
#include "platform/devices/HidDevice.h"
#include "platform/devices/SerialPort.h"
#include "tests/support/Files.h"
#include "tests/support/ChildWait.h"
#include "tests/support/BoundedThread.h"

// Passed to posix_spawn, so that children see variables set with setenv, such as TMPDIR below.
extern char** environ;

TEST(HidDescriptor, ReportLengthsIncludeTheIdByte) {
  const std::uint8_t desc[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,  // vendor page, collection
                               0x85, 0x01, 0x75, 0x08, 0x95, 0x01, 0x09, 0x01, 0x81, 0x02,  // id 1: 1 byte in
                               0x85, 0x02, 0x75, 0x08, 0x95, 0x22, 0x09, 0x01, 0x81, 0x02,  // id 2: 34 bytes in
                               0x85, 0x02, 0x75, 0x08, 0x95, 0x23, 0x09, 0x01, 0x91, 0x02,  // id 2: 35 bytes out
                               0xC0};
  int in = 0, out = 0;
  ASSERT_TRUE(platform::ReportLengthsFromDescriptor(desc, sizeof desc, in, out));
  // The longest report of each direction counts. Id 2 has 0x22 = 34 input fields of 8 bits, so 34
  // bytes and the id make 35; its output has 0x23 = 35 bytes, which makes 36.
  EXPECT_EQ(in, 35);
  EXPECT_EQ(out, 36);
  // The prefix 0x96 announces two data bytes, but one follows. Parsing must fail here and not read
  // past the end.
  const std::uint8_t cut[] = {0x75, 0x08, 0x96, 0x22};  // item longer than the descriptor
  EXPECT_FALSE(platform::ReportLengthsFromDescriptor(cut, sizeof cut, in, out));
}

// The adapter of another process: a listening socket in HALVIO_HID_DIR named as the kernel
// names HID devices. It is listed with its ids, opened with its descriptor's report lengths,
// every open hears every report, and its end reads as a pulled-out device.
TEST(HidSocketDevices, AnAdapterOfAnotherProcessIsListedOpenedAndHeard) {
  const std::string dir = testsupport::MakeTestFolder("hid");
  ASSERT_FALSE(dir.empty());
  setenv("HALVIO_HID_DIR", dir.c_str(), 1);
  std::ofstream(dir + "/notes.txt") << "not a device";
  // This decoy has a name of the device form, so a match on the name alone would list it.
  std::ofstream(dir + "/0003:2B7A:3200.0009") << "a file, not a device";
  radio::RadioEmulator first, second;
  // The emulator repeats its link query unasked, which gives the opened devices below something to
  // read.
  first.SetLinkQueryInterval(50);
  const std::string a = first.StartUsbSocket(dir), b = second.StartUsbSocket(dir);
  EXPECT_EQ(a, dir + "/0003:2B7A:3200.0001");
  EXPECT_EQ(b, dir + "/0003:2B7A:3200.0002");
  std::vector<std::string> listed;
  // The listing may hold devices of the machine too, so paths outside the test folder are passed
  // over.
  for (const auto& d : platform::EnumerateHidDevices())
    if (d.path.rfind(dir, 0) == 0) {
      listed.push_back(d.path);
      EXPECT_EQ(d.vendorId, radio::kAdapterVendorId);
      EXPECT_EQ(d.productId, radio::kAdapterProductId);
    }
  // Compared in order: the lower number comes first, and both decoys are absent.
  EXPECT_EQ(listed, (std::vector<std::string>{a, b}));

  auto one = platform::OpenHidDevice(a), two = platform::OpenHidDevice(a);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->InputReportLength(), radio::RadioEmulator::kInputReportLength);
  EXPECT_EQ(one->OutputReportLength(), radio::RadioEmulator::kOutputReportLength);
  for (auto* dev : {one.get(), two.get()}) {
    std::uint8_t report[64] = {};
    ASSERT_EQ(dev->ReadReport(report, sizeof report, 5000), radio::RadioEmulator::kInputReportLength);
    // Byte 0 is the report id; the radio's frame, start byte and then code, comes after it.
    EXPECT_EQ(report[0], 2);
    EXPECT_EQ(report[1], radio::kStartRadio);
    EXPECT_EQ(report[2], radio::kLinkQueryCode);
  }
  // The elements without an initialiser are zero, and all 36 bytes are written although the values
  // end after five.
  const std::uint8_t volume[36] = {0x01, 0x03, radio::kStartRadio, 0x42, 33};
  EXPECT_EQ(one->WriteReport(volume, sizeof volume), 36);
  // The write can return before the emulator has handled the report, so its state is read only
  // after the code has arrived.
  EXPECT_TRUE(first.WaitForCode(0x42, 5000));
  EXPECT_EQ(first.state().volume, 33);

  first.Stop();
  EXPECT_FALSE(std::filesystem::exists(a));
  std::uint8_t report[64];
  int n = 0;
  // Cleared so that an old ENODEV cannot satisfy the check after the loop.
  errno = 0;
  // Reports sent before the stop may still be queued and are read first. The loop also ends on 0,
  // which the next check tells apart from the -1 of a device that is gone.
  while ((n = one->ReadReport(report, sizeof report, 5000)) > 0) {
  }
  EXPECT_EQ(n, -1);
  EXPECT_EQ(errno, ENODEV);

  // A listener that hangs up without its descriptor is no device.
  const std::string silent = dir + "/" + platform::HidSocketName(radio::kAdapterVendorId, radio::kAdapterProductId, 3);
  int l = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", silent.c_str());
  ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(l, 1), 0);
  // accept blocks until OpenHidDevice connects, so it needs a thread of its own. The accepted
  // socket is closed with nothing sent, and the listener stays open until the thread is joined.
  testsupport::BoundedThread hangUp([l] { ::close(::accept(l, nullptr, nullptr)); });
  EXPECT_EQ(platform::OpenHidDevice(silent), nullptr);
  EXPECT_EQ(errno, ENODEV);
  hangUp.Join("the socket that accepts the device's connection and hangs up");
  ::close(l);
  unsetenv("HALVIO_HID_DIR");
  std::filesystem::remove_all(dir);
}

TEST(SerialPortTest, ExclusiveOpenAndWakeableRead) {
  radio::RadioEmulator emu;
  // A silent radio sends no bytes that could end the read before the wake does.
  emu.SetSilent(true);
  ASSERT_TRUE(emu.StartPty());
  platform::SerialPort a, b;
  ASSERT_TRUE(a.Open(emu.DevicePath()));
  ASSERT_TRUE(a.Configure({}));
  EXPECT_FALSE(b.Open(emu.DevicePath()));
  // The refusal must be the busy error, which shows that the first open holds the port and that
  // the path itself is good.
  EXPECT_EQ(b.lastError(), EBUSY);
  testsupport::BoundedThread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    a.Wake();
  });
  std::uint8_t buf[8];
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(a.Read(buf, sizeof buf, 5000), 0);
  // A read that missed the wake would go on towards its 5 s timeout; the 2 s limit tells the two
  // apart.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  waker.Join("the thread that wakes the read");
  std::uint8_t frame[] = {0x73, 0x4D};
  EXPECT_EQ(a.Write(frame, 2, 1000), 2);
  ASSERT_TRUE(emu.WaitForCode(0x4D, 2000));
  // Releasing the port ends the exclusive hold, so the second object can now open the same path.
  a.Close();
  EXPECT_TRUE(b.Open(emu.DevicePath()));
}

class HiddenWindowAlarms : public RadioTest {};

// The candidate list of the tests replaces the machine's own ports; an empty list names none.
TEST(SerialPortTest, CandidateListReplacesTheMachinesPorts) {
  const char* old = std::getenv("HALVIO_SERIAL_DEVICES");
  // A copy, because the text getenv points to may not survive setenv. The pointer itself is used
  // later only to tell an unset variable from an empty one.
  const std::string saved = old ? old : "";
  setenv("HALVIO_SERIAL_DEVICES", "/dev/pts/7:/dev/null", 1);
  EXPECT_EQ(platform::EnumerateSerialDevices(), (std::vector<std::string>{"/dev/pts/7", "/dev/null"}));
  setenv("HALVIO_SERIAL_DEVICES", "", 1);
  EXPECT_TRUE(platform::EnumerateSerialDevices().empty());
  if (old) setenv("HALVIO_SERIAL_DEVICES", saved.c_str(), 1);
  else unsetenv("HALVIO_SERIAL_DEVICES");
}

// A serial device is kept by its by-id name, which stays when other adapters renumber the
// ttyUSB list; without one, by its own path.
TEST(SerialPortTest, StableNameIsTheByIdLinkOfTheDevice) {
  const std::string tmpl = testsupport::MakeTestFolder("hvstable");
  ASSERT_FALSE(tmpl.empty());
  const std::filesystem::path dir = tmpl;
  std::filesystem::create_directories(dir / "by-id");
  // Empty files stand in for the devices; the lookup has to work from names and links alone.
  std::ofstream(dir / "ttyUSB1") << "";
  std::ofstream(dir / "ttyUSB0") << "";
  std::filesystem::create_symlink(dir / "ttyUSB1", dir / "by-id" / "usb-Velk_Torma_42-if00-port0");
  std::filesystem::create_symlink(dir / "ttyUSB0", dir / "by-id" / "usb-Other_Modem-if00-port0");
  const std::string byId = (dir / "by-id").string();
  // Two links exist, so the one whose target is the device must be found, not just the first in
  // the folder.
  EXPECT_EQ(platform::StableSerialName((dir / "ttyUSB1").string(), byId), byId + "/usb-Velk_Torma_42-if00-port0");
  // A by-id name comes back unchanged, so a stored name can go through the function again.
  EXPECT_EQ(platform::StableSerialName(byId + "/usb-Velk_Torma_42-if00-port0", byId), byId + "/usb-Velk_Torma_42-if00-port0");
  std::ofstream(dir / "ttyS0") << "";
  // A device without a link and, below, a path that does not exist both come back as given.
  EXPECT_EQ(platform::StableSerialName((dir / "ttyS0").string(), byId), (dir / "ttyS0").string());
  EXPECT_EQ(platform::StableSerialName((dir / "gone").string(), byId), (dir / "gone").string());
  std::filesystem::remove_all(dir);
}

TEST_F(HiddenWindowAlarms, QueryAndCorrectTheAlarms) {
  radio::RadioEmulator emu;
  emu.SetLinkQueryInterval(100);
  auto st = emu.state();
  // The fields are source, hour, minute, preset and band, in the order checked at the end: source
  // 2 at 6:45, preset 3, band 1.
  st.alarms[0] = {2, 6, 45, 3, 1};
  st.alarms[1] = {4, 23, 5, 0, 0};
  emu.SetState(st);
  StartSerialRadio(emu, 41);
  ASSERT_EQ(radio_.Create(owner_), 1);
  ASSERT_TRUE(WaitPosted({WM_RADIO_CONNECTION_STATUS, 1, 41}));
  ASSERT_EQ(radio_.InitHiddenWindow(), 1);
  HWND hidden = radio_.HiddenWindow()->Handle();
  PostMessage(hidden, WM_RADIO_QUERY_ALARM_STATE, 0, 0);
  // These are frames the emulator received, so this waits until both requests, 0x86 and 0x8A, have
  // reached it.
  ASSERT_TRUE(PumpUntil([&] { return emu.Received().size() > 0 && !LastFrame(emu, 0x86).empty() && LastFrame(emu, 0x8A).size(); }));
  // A condition that is never true makes this a fixed 100 ms of pumping. The requests have
  // arrived, but the answers still have to come back and be cached.
  PumpUntil([] { return false; }, 100);
  // Forgets the earlier frames, so that the 0x4F awaited below must be a new one.
  emu.ClearReceived();
  // The radio lost its alarms; the cached ones go back.
  emu.SetState(radio::RadioEmulator(709).state());
  PostMessage(hidden, WM_RADIO_ALARMS_CORRECTED, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !LastFrame(emu, 0x4F).empty(); }));
  // Time for the rest of the correction to reach the emulator before its state is read.
  PumpUntil([] { return false; }, 100);
  auto now = emu.state();
  EXPECT_EQ(now.alarms[0].source, 2);
  EXPECT_EQ(now.alarms[0].hour, 6);
  EXPECT_EQ(now.alarms[0].minute, 45);
  EXPECT_EQ(now.alarms[0].preset, 3);
  EXPECT_EQ(now.alarms[0].band, 1);
  EXPECT_EQ(now.alarms[1].source, 4);
  EXPECT_EQ(now.alarms[1].hour, 23);
  EXPECT_EQ(now.alarms[1].minute, 5);
}

// The two rigs as programs: the emulator on its pseudo-terminal, radioctl against it.
class Tools : public RadioTest {
 protected:
  void TearDown() override {
    // A failed run leaves no emulator behind.
    for (pid_t p : children_) {
      // kill fails for a child the test has already waited for, so only those left over are told
      // to stop and reaped.
      if (kill(p, SIGTERM) == 0) testsupport::WaitChild(p, 10000, "a rig told to stop");
    }
    // It is -1 when no pipe was made or the test closed it, which prevents a second close of the
    // same number.
    if (stdin_ >= 0) close(stdin_);
    RadioTest::TearDown();
  }
  // Starts the program args[0], which must be a path because PATH is not searched. Its output goes
  // to the file out; its input is /dev/null or, with pipeIn, a pipe whose write end stays in
  // stdin_. Returns the pid, also kept for TearDown, or -1 on failure.
  pid_t Spawn(const std::vector<std::string>& args, const std::string& out, bool pipeIn = false) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which therefore must stay unchanged until the
    // spawn is done.
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (pipeIn) {
      int p[2];
      if (pipe(p) != 0) return -1;
      posix_spawn_file_actions_adddup2(&fa, p[0], 0);
      // The child must not hold the write end of its own input, or it would see no end of file
      // when the test closes stdin_.
      posix_spawn_file_actions_addclose(&fa, p[1]);
      readEnd_ = p[0];
      stdin_ = p[1];
    } else {
      posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    // Truncated at each start, so commands that share one output file leave just the latest result
    // in it.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    // posix_spawn returns the error number and does not report it through errno.
    if (rc != 0) ADD_FAILURE() << "spawn " << argv[0] << ": " << strerror(rc);
    posix_spawn_file_actions_destroy(&fa);
    if (readEnd_ >= 0) {
      close(readEnd_);
      readEnd_ = -1;
    }
    if (pid > 0) children_.push_back(pid);
    return pid;
  }
  // Returns the first line, or an empty string while the file is missing or empty, which the waits
  // take as not ready.
  std::string Line(const std::string& file) {
    std::ifstream f(file);
    std::string s;
    std::getline(f, s);
    return s;
  }
  int stdin_ = -1;
  int readEnd_ = -1;
  std::vector<pid_t> children_;
};

TEST_F(Tools, RadioctlRunsOperationsAgainstTheEmulatorProgram) {
  // Programs are built into bin/ beside the tests' folder.
  std::string binDir = std::getenv("HALVIO_BIN_DIR") ? std::getenv("HALVIO_BIN_DIR")
                                                     : (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin").string();
  const char* bin = binDir.c_str();
  if (!std::filesystem::exists(binDir + "/radioctl")) GTEST_SKIP() << "radioctl not built in " << binDir;
  std::string emuOut = (dir_ / "emu.out").string(), record = (dir_ / "emu.rec").string();
  pid_t emu = Spawn({std::string(bin) + "/radio-emulator", "--interval", "100", "--record", record}, emuOut, true);
  ASSERT_GT(emu, 0);
  std::string path;
  // The emulator's first output line is the path of its terminal, which radioctl gets as its port.
  ASSERT_TRUE(PumpUntil([&] { return !(path = Line(emuOut)).empty(); }));
  // radioctl's private profile folders go here, so that none can be left behind unseen.
  const auto temp = dir_ / "tmp";
  std::filesystem::create_directories(temp);
  const char* oldTemp = std::getenv("TMPDIR");
  const std::string savedTemp = oldTemp ? oldTemp : "";
  setenv("TMPDIR", temp.c_str(), 1);
  int exitStatus = -1;
  // Runs one radioctl command to its end, returns the first line it printed and leaves its status
  // in exitStatus.
  auto run = [&](std::vector<std::string> args) {
    std::string out = (dir_ / "ctl.out").string();
    args.insert(args.begin(), {std::string(bin) + "/radioctl", "--port", path});
    pid_t p = Spawn(args, out);
    // Three words were put in front, so args[3] is the first one the caller gave.
    const int status = testsupport::WaitChild(p, 30000, "radioctl " + args[3]);
    // Death by signal counts as 128 plus its number, so a crash with signal 11 gives 139 and
    // cannot pass for the statuses 1 or 2.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return Line(out);
  };
  // Bad arguments: the usage error and 2, before the link starts.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"set-volume"}, {"set-volume", "loud"}, {"set-freq", "1"}, {"frobnicate"},
                                             {"--timeout", "soon", "get-volume"}, {"get-volume", "3"}}) {
    EXPECT_EQ(run(bad), "");
    EXPECT_EQ(exitStatus, 2) << bad[0];
  }
  EXPECT_EQ(run({"set-volume", "42"}), "ok");
  EXPECT_EQ(run({"get-volume"}), "ok 42");
  EXPECT_EQ(run({"set-time", "0", "30", "0"}), "ok");
  EXPECT_EQ(run({"get-time"}), "ok 00:30:00");
  EXPECT_EQ(run({"set-source", "7"}), "failed");
  // Status 1 marks an operation that failed, as opposed to 2 for arguments that were refused.
  EXPECT_EQ(exitStatus, 1);
  // Checked after all the runs above, so failed commands must have removed their folders too.
  EXPECT_TRUE(std::filesystem::is_empty(temp));
  if (oldTemp) setenv("TMPDIR", savedTemp.c_str(), 1);
  else unsetenv("TMPDIR");
  // The control channel: a key pressed on the radio reaches `radioctl watch`.
  std::string watchOut = (dir_ / "watch.out").string();
  pid_t watch = Spawn({std::string(bin) + "/radioctl", "--port", path, "watch", "3"}, watchOut);
  std::string all;
  // Reads the whole file anew each time because watch is still writing it, and leaves the text in
  // all for the later check.
  auto readAll = [&] {
    std::ifstream f(watchOut);
    all.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return all;
  };
  // The key must not be pressed before watch has its link, or the press could go unseen.
  ASSERT_TRUE(PumpUntil([&] { return readAll().find("connection 1") != std::string::npos; }));
  std::string cmd = "key 0x09\n";
  ASSERT_EQ(write(stdin_, cmd.data(), cmd.size()), static_cast<ssize_t>(cmd.size()));
  EXPECT_TRUE(PumpUntil([&] { return readAll().find("key-preset 0 5") != std::string::npos; }));
  // The release, with 0, was awaited above; the press, with 1, comes before it and must already be
  // in the same text.
  EXPECT_NE(all.find("key-preset 1 5"), std::string::npos);
  testsupport::WaitChild(watch, 30000, "radioctl watch");
  std::string quit = "quit\n";
  ASSERT_EQ(write(stdin_, quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
  close(stdin_);
  stdin_ = -1;
  testsupport::WaitChild(emu, 30000, "the radio emulator after quit");
  // The record is read only after the emulator has ended, when its output is complete.
  const std::string text = testsupport::ReadFileBytes(record);
  EXPECT_NE(text.find("PC -> 73 42 2A"), std::string::npos);
  EXPECT_NE(text.find("PC -> 73 45 8C 1E 00"), std::string::npos);
}
