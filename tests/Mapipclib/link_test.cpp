/*
 * Runs senders and receivers end to end: against linkctl in another process, between threads of
 * this one, and by writing the shared buffer directly. A receiver is served only while the thread
 * that opened it handles messages, so the helpers wait by running messages. Tool turns a child's
 * output into lines to wait for, ReceiverThread gives a receiver its own message loop, and
 * PumpUntil polls a condition. TestReceiver logs the records handed to notify, and the tests
 * compare that log, or the tool's lines, with what was sent.
 */
#include <QCoreApplication>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "IPCLink.h"
#include "VLKError.h"
#include "tests/platform_core/TestSupport.h"
#include "tests/support/BoundedThread.h"
#include "tests/support/Files.h"

using platform::Event;
using platform::Pump;

namespace {

// HALVIO_BIN_DIR, when set, wins over the path compiled in, so the tests can use a linkctl from
// another directory.
std::string Linkctl() {
  const char* dir = std::getenv("HALVIO_BIN_DIR");
  return dir ? std::string(dir) + "/linkctl" : std::string(LINKCTL_PATH);
}

// A linkctl process whose output lines are collected while the test keeps its own windows
// served.
class Tool {
 public:
  explicit Tool(const std::vector<std::string>& args) : child_(Linkctl(), args) {
    // Started in the constructor's body, not in the initializer list: the thread uses mu_, lines_,
    // ended_ and arrived_, which are declared after reader_ and would not exist yet.
    reader_.emplace([this] {
      for (;;) {
        std::string line = child_.ReadLine(30000);
        std::lock_guard lock(mu_);
        // An empty line stops the reader for good; anything printed after it would not be
        // collected.
        if (line.empty()) {
          ended_ = true;
          arrived_.Set();
          return;
        }
        lines_.push_back(line);
        arrived_.Set();
      }
    });
  }
  // The kill comes first so that a pending ReadLine can end; joining first could wait for as long
  // as the tool stays silent. The join must finish before the members go, since the thread uses
  // them.
  ~Tool() {
    child_.Kill();
    reader_->Join("the reader of linkctl's lines, after linkctl was killed,");
  }
  // Waits (running this thread's messages) until `n` lines have come; all lines so far.
  std::vector<std::string> WaitLines(std::size_t n, DWORD ms = 20000) {
    auto start = GetTickCount();
    for (;;) {
      {
        // The state is read again under the lock after each wake, so one signal may stand for
        // several lines. Once ended_ is set, fewer than n lines may come back, and callers compare
        // what they get.
        std::lock_guard lock(mu_);
        if (lines_.size() >= n || ended_) return lines_;
      }
      // Unsigned subtraction stays right when the tick counter wraps. The check below keeps ms -
      // spent above zero.
      DWORD spent = GetTickCount() - start;
      if (spent >= ms) break;
      // Pumping matters when linkctl sends to a receiver opened on this thread: a plain wait would
      // leave that message unanswered and the tool stuck.
      arrived_.Wait(ms - spent, Pump::All);
    }
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Waits for the process to end (running this thread's messages); its exit status.
  int Finish() {
    // SIZE_MAX lines never come, so this returns when the output ends or after the default 20 s.
    // Later WaitLines calls then return at once if the output has ended.
    WaitLines(SIZE_MAX);
    const int status = child_.Wait(30000);
    EXPECT_NE(status, -1) << "linkctl did not end within 30 s";
    return status;
  }
  Child& child() { return child_; }

 private:
  Child child_;
  std::optional<testsupport::BoundedThread> reader_;
  std::mutex mu_;
  std::vector<std::string> lines_;
  bool ended_ = false;
  Event arrived_;
};

class TestReceiver : public CIPCReceiver {
 public:
  // Closes while seen and answer still exist. By the time the base destructor runs they are gone,
  // and notify needs both.
  ~TestReceiver() override { Close(); }
  LONG notify(IPCRecord* record) override {
    // Described before answer runs, so the log shows the record as it arrived even when answer
    // writes fields into it.
    seen.push_back(IPCDescribe(*record));
    return answer ? answer(record) : 0;
  }
  std::vector<std::string> seen;
  std::function<LONG(IPCRecord*)> answer;
};

// A record of `type` with every field set to something recognisable.
IPCRecord Filled(const IPCTypeInfo& t) {
  IPCRecord r(t.type);
  for (std::size_t i = 0; i < t.fieldCount; ++i) {
    const IPCField& f = t.fields[i];
    if (f.kind == IPCFieldKind::Text || f.kind == IPCFieldKind::Data) {
      // The type number is decimal: for 0x20000 the field commandLine gets "T131072.commandLine".
      // Longer text is cut to its area.
      r.SetText(f.name, std::string("T") + std::to_string(t.type) + "." + f.name);
    } else {
      // Values follow from the offset, so two swapped fields would show: a byte field at 12 gets
      // 12, a wider one gets -12007, which also tests the sign.
      r.Set(f.name, f.kind == IPCFieldKind::Byte ? f.offset : -(f.offset * 1000 + 7));
    }
  }
  return r;
}

// A receiver open on a thread of its own that serves its messages until this ends; `first`
// runs on that thread before the receiver opens. Drain() has the thread hand out its queue.
class ReceiverThread {
 public:
  // The receiver must outlive this object. `first` exists so that a sender used inside notify can
  // be opened on the same thread that will use it.
  ReceiverThread(TestReceiver& receiver, const std::string& name, const std::function<void()>& first = {}) {
    thread_.emplace([&] {
      if (first) first();
      receiver.Open(name.c_str(), (name + ".file").c_str());
      // The window belongs to this thread, so a SendMessage from any other thread makes
      // ProcessQueue and Close run here, where the receiver was opened.
      window_ = CreateMessageWindow([&receiver](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_USER) receiver.ProcessQueue();
        if (m == WM_CLOSE) {
          receiver.Close();
          DestroyWindow(h);
          PostQuitMessage(0);
        }
        return 0;
      });
      // Set after the last use of name and first, which the thread holds only by reference, and
      // after window_ is stored; the constructor waits for it before returning.
      ready_.Set();
      RunMessageLoop();
    });
    if (!ready_.Wait(30000)) ADD_FAILURE() << "the receiver thread made no window within 30 s";
  }
  ~ReceiverThread() {
    // Returns once the receiver is closed on its own thread. The quit message posted there then
    // ends the loop, so the join can finish.
    SendMessage(window_, WM_CLOSE, 0, 0);
    thread_->Join("the receiver thread's message loop, after WM_CLOSE,");
  }
  // SendMessage returns only after ProcessQueue has, so the caller may then read seen, which has
  // no lock of its own.
  void Drain() { SendMessage(window_, WM_USER, 0, 0); }

 private:
  Event ready_{true};
  std::optional<testsupport::BoundedThread> thread_;
  HWND window_ = nullptr;
};

bool PumpUntil(const std::function<bool()>& done, DWORD ms = 20000) {
  // Nothing sets this event: waiting on it is a 5 ms sleep that still runs this thread's messages.
  Event never;
  auto start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    never.Wait(5, Pump::All);
  }
  return true;
}

}  // namespace

class Link : public RuntimeDirTest {
 protected:
  void SetUp() override {
    RuntimeDirTest::SetUp();
    // Points the error log at the test's own directory, so a test reads only what it caused. It
    // uses the base fixture's dir_, hence the base SetUp first.
    SetErrorLogDirectory(dir_.c_str());
  }
};

TEST_F(Link, EveryRecordTypeTravelsInAllThreeModes) {
  Tool listener({"listen", "VelkMiniApp", "--answer", "-1"});
  // This line shows that the receiver is up. Posting earlier could lose records, as a post with
  // nobody listening is dropped.
  ASSERT_EQ(listener.WaitLines(1).at(0), "listening VelkMiniApp");
  CIPCSender sender;
  ASSERT_EQ(sender.Open("VelkMiniApp", "VelkMiniApp.file"), S_OK);
  auto [types, n] = IPCAllTypes();
  std::vector<std::string> wantSync, wantQueued;
  for (std::size_t i = 0; i < n; ++i) {
    IPCRecord r = Filled(types[i]);
    sender.Post(r);
    wantQueued.push_back("queued " + IPCDescribe(r));
    IPCRecord copy = r;
    LRESULT result = 0;
    ASSERT_EQ(sender.SendSync(&copy, &result), S_OK) << types[i].name;
    EXPECT_EQ(result, -1);
    // Compares the whole buffer, not just the record's size: a listener that changes nothing must
    // hand back the same bytes.
    EXPECT_EQ(std::memcmp(copy.data(), r.data(), IPC_BUFFER_SIZE), 0);
    wantSync.push_back("sync " + IPCDescribe(r));
    // The third mode. The listener prints nothing for a ping, so each type accounts for two lines,
    // plus the one "listening" line at the start.
    EXPECT_TRUE(sender.Ping());
  }
  auto lines = listener.WaitLines(1 + 2 * n);
  ASSERT_EQ(lines.size(), 1 + 2 * n);
  std::vector<std::string> gotSync, gotQueued;
  // Posted and synchronous records travel separately and may interleave in any way, so order is
  // checked within each kind only.
  for (std::size_t i = 1; i < lines.size(); ++i)
    (lines[i].rfind("sync ", 0) == 0 ? gotSync : gotQueued).push_back(lines[i]);
  EXPECT_EQ(gotSync, wantSync);
  EXPECT_EQ(gotQueued, wantQueued);  // queued records arrive in the order posted
}

TEST_F(Link, SenderOutlivesItsReceiverAndFindsTheNextOne) {
  CIPCSender sender;
  ASSERT_EQ(sender.Open("VelkMiniApp", "VelkMiniApp.file"), S_OK);  // no receiver yet
  EXPECT_TRUE(sender.IsOpen());
  EXPECT_FALSE(sender.Ping());
  IPCRecord key = IPCRecord::Build(VM_SimulateKeyType, {{"key", 5}});
  // Starts at 99 so that the 0 below shows a failed send clearing the result.
  LRESULT result = 99;
  EXPECT_EQ(sender.SendSync(&key, &result), E_FAIL);
  EXPECT_EQ(result, 0);
  // Posted with nobody listening: lost without a word.
  sender.Post(IPCRecord::Build(VM_SimulateKeyType, {{"key", 1}}));
  // The queue must empty even with no receiver; otherwise key=1 would turn up in the first
  // listener's lines below, which are compared exactly.
  ASSERT_TRUE(PumpUntil([&] { return sender.QueuedCount() == 0; }));

  // The sender is not reopened between rounds. The answers 40 and then 41 show that it reached the
  // listener now running and not the one before.
  for (int round = 0; round < 2; ++round) {
    Tool listener({"listen", "VelkMiniApp", "--answer", std::to_string(round + 40)});
    ASSERT_EQ(listener.WaitLines(1).at(0), "listening VelkMiniApp");
    EXPECT_TRUE(sender.Ping());
    ASSERT_EQ(sender.SendSync(&key, &result), S_OK);
    EXPECT_EQ(result, round + 40);
    for (int k : {6, 7, 8}) sender.Post(IPCRecord::Build(VM_SimulateKeyType, {{"key", k}}));
    auto lines = listener.WaitLines(5);
    EXPECT_EQ(lines, (std::vector<std::string>{"listening VelkMiniApp",
                                               "sync 0x10012 VM_SimulateKeyType size=16 key=5",
                                               "queued 0x10012 VM_SimulateKeyType size=16 key=6",
                                               "queued 0x10012 VM_SimulateKeyType size=16 key=7",
                                               "queued 0x10012 VM_SimulateKeyType size=16 key=8"}));
    // First a receiver that ends cleanly, then one that is killed outright.
    listener.child().Kill(round == 0 ? SIGTERM : SIGKILL);
    // Waits until the process is really gone; a ping sent sooner could still find it.
    listener.Finish();
    EXPECT_FALSE(sender.Ping());
    EXPECT_EQ(sender.SendSync(&key, &result), E_FAIL);
  }
  sender.Close();
  EXPECT_FALSE(sender.IsOpen());
  sender.Post(key);  // closed: nothing happens
  EXPECT_EQ(sender.QueuedCount(), 0u);
  EXPECT_FALSE(sender.Ping());
}

TEST_F(Link, TheToolsRecordsReachAReceiverAndAnswersComeBack) {
  TestReceiver receiver;
  ASSERT_EQ(receiver.Open("VelkHalvio", "VelkHalvio.file"), S_OK);
  receiver.answer = [](IPCRecord* r) -> LONG {
    if (r->type() == VM_GetFMPresetsType) {
      // The reply is written into the request itself, and a synchronous sender gets it back: 87500
      // + 1 * 100 gives frequency1=87600, and the sixth is 88100.
      for (int i = 1; i <= 6; ++i) r->Set("frequency" + std::to_string(i), 87500 + i * 100);
      return 0;
    }
    if (r->type() == VM_GetConfigurationType) {
      r->SetText("version", "0107");
      r->Set("configuration", 3);
      return -1;
    }
    return 1;
  };
  {
    Tool send({"send", "VelkHalvio", "GetFMPresets"});
    EXPECT_EQ(send.Finish(), 0);
    EXPECT_EQ(send.WaitLines(2), (std::vector<std::string>{
                                     "result 0", "0x10006 VM_GetFMPresetsType size=36 frequency1=87600 frequency2=87700 "
                                                 "frequency3=87800 frequency4=87900 frequency5=88000 frequency6=88100"}));
  }
  {
    Tool send({"send", "VelkHalvio", "0x10017", "--sync"});
    EXPECT_EQ(send.Finish(), 0);
    EXPECT_EQ(send.WaitLines(2).at(0), "result -1");
    EXPECT_EQ(send.WaitLines(2).at(1), "0x10017 VM_GetConfigurationType size=272 version=\"0107\" configuration=3");
  }
  {
    Tool send({"send", "VelkHalvio", "VM_KeyType", "key=37", "--post"});
    EXPECT_EQ(send.Finish(), 0);
    // "delivered" means queued at the receiver, not handled: the record is still counted by
    // QueuedCount below and reaches notify only through ProcessQueue.
    EXPECT_EQ(send.WaitLines(1).at(0), "delivered");
  }
  std::size_t before = receiver.seen.size();
  {
    Tool ping({"send", "VelkHalvio", "GetSource", "--ping"});
    EXPECT_EQ(ping.Finish(), 0);
    EXPECT_EQ(ping.WaitLines(1).at(0), "alive");
  }
  EXPECT_EQ(receiver.seen.size(), before);  // a ping is never handed to notify
  EXPECT_EQ(receiver.QueuedCount(), 1u);
  receiver.ProcessQueue();
  EXPECT_EQ(receiver.seen.back(), "0x20007 VM_KeyType size=16 key=37");
  {
    Tool bad({"send", "VelkHalvio", "VM_KeyType", "volume=3"});
    // Exit status 2 stands for a request the tool cannot build, here a field the type does not
    // have; a missing receiver gives 1, as at the end of this test.
    EXPECT_EQ(bad.Finish(), 2);
  }
  receiver.Close();
  Tool ping({"send", "VelkHalvio", "GetSource", "--ping"});
  EXPECT_EQ(ping.Finish(), 1);
  EXPECT_EQ(ping.WaitLines(1).at(0), "no receiver");
}

TEST_F(Link, TwoSendingProcessesEachGetTheirOwnAnswers) {
  TestReceiver receiver;
  ASSERT_EQ(receiver.Open("VelkMiniApp", "VelkMiniApp.file"), S_OK);
  receiver.answer = [](IPCRecord* r) -> LONG {
    // Fields and result are worked out from the request, so a reply can be matched to its own
    // question: left 3 and right 4 give 3004.
    r->Set("previousLeft", r->Get("left"));
    r->Set("previousRight", r->Get("right"));
    return static_cast<LONG>(r->Get("left") * 1000 + r->Get("right"));
  };
  Tool a({"hammer", "VelkMiniApp", "400", "1"});
  Tool b({"hammer", "VelkMiniApp", "400", "2"});
  // Waiting for the first tool also serves the second, since both send to the receiver on this
  // thread.
  EXPECT_EQ(a.Finish(), 0);
  EXPECT_EQ(b.Finish(), 0);
  EXPECT_EQ(a.WaitLines(1).at(0), "ok 400");
  EXPECT_EQ(b.WaitLines(1).at(0), "ok 400");
  // Two tools with 400 requests each: none lost and none handed over twice.
  EXPECT_EQ(receiver.seen.size(), 800u);
}

TEST_F(Link, BadRecordsAreDroppedAndLogged) {
  TestReceiver receiver;
  receiver.answer = [](IPCRecord*) -> LONG { return 5; };
  ASSERT_EQ(receiver.Open("Checked", "Checked.file"), S_OK);
  CIPCSharedMemory buffer;
  // Opens the same shared memory as the receiver under its file name, so the test can write
  // headers with any size and send the message itself, without CIPCSender.
  ASSERT_EQ(buffer.Create("Checked.file", IPC_BUFFER_SIZE), S_OK);
  HWND window = FindWindow(nullptr, "IPCObj.Checked");
  ASSERT_EQ(window, receiver.GetSafeHwnd());
  // A dropped synchronous record answers -1 and a queued one 0, while a record that is handed over
  // returns the 5 set above.
  struct Case {
    const char* what;
    std::uint32_t size, type;
    WPARAM mode;
    LRESULT result;
    bool handed;
  } cases[] = {
      {"beyond the buffer", 2000, VM_SimulateKeyType, IPC_SYNC, -1, false},
      {"shorter than a header", 8, VM_SeekType, IPC_SYNC, -1, false},
      {"not its type's size", 20, VM_SimulateKeyType, IPC_SYNC, -1, false},
      {"queued beyond the buffer", 0xFFFFFFFF, VM_SimulateKeyType, IPC_QUEUED, 0, false},
      {"unknown type, sane size", 16, 0x30000, IPC_SYNC, 5, true},
      {"any nonzero mode is synchronous", 16, VM_SimulateKeyType, 7, 5, true},
  };
  for (const Case& c : cases) {
    std::size_t before = receiver.seen.size();
    IPCRecord r;
    r.SetWord(0, c.size);
    r.SetWord(4, c.type);
    // The message carries only the mode, so the record must be in the shared buffer before it is
    // sent.
    std::memcpy(buffer.View(), r.data(), IPC_BUFFER_SIZE);
    EXPECT_EQ(SendMessage(window, WM_IPC_MESSAGE, c.mode, 0), c.result) << c.what;
    // Without this a queued record would be missing from seen merely because it was still waiting,
    // and not because it was dropped.
    receiver.ProcessQueue();
    EXPECT_EQ(receiver.seen.size(), before + (c.handed ? 1 : 0)) << c.what;
  }
  // Text that fills its whole area reaches notify cut short and terminated, queued or not.
  IPCRecord app(VM_AppMessageType);
  std::memset(app.data() + 12, 'A', 260);
  for (WPARAM mode : {IPC_SYNC, IPC_QUEUED}) {
    // Written anew for each mode, so both start from text without a NUL whatever the round before
    // left in the buffer.
    std::memcpy(buffer.View(), app.data(), IPC_BUFFER_SIZE);
    SendMessage(window, WM_IPC_MESSAGE, mode, 0);
    receiver.ProcessQueue();
    EXPECT_EQ(receiver.seen.back(), "0x20000 VM_AppMessageType size=272 commandLine=\"" + std::string(259, 'A') + "\"");
  }
  const std::string text = testsupport::ReadFileBytes(ErrorLogPath());
  EXPECT_NE(text.find("record dropped (record size beyond the buffer)"), std::string::npos);
  EXPECT_NE(text.find("record dropped (record size does not match its type)"), std::string::npos);
}

TEST_F(Link, QueuedRecordsAreFreedUnhandledAtClose) {
  // A receiver closed with records in its queue never hands them to notify.
  {
    TestReceiver receiver;
    ASSERT_EQ(receiver.Open("Closing", "Closing.file"), S_OK);
    CIPCSender sender;
    ASSERT_EQ(sender.Open("Closing", "Closing.file"), S_OK);
    for (int k = 0; k < 3; ++k) {
      IPCRecord r = IPCRecord::Build(VM_KeyType, {{"key", k}});
      ASSERT_EQ(sender.Send(&r, IPC_QUEUED, nullptr), S_OK);
    }
    // Each Send returned with its record already in the receiver's queue, so all three are there
    // with no wait.
    EXPECT_EQ(receiver.QueuedCount(), 3u);
    receiver.Close();
    receiver.ProcessQueue();
    EXPECT_TRUE(receiver.seen.empty());
  }
  // A sender destroyed with records waiting sends no more of them.
  TestReceiver receiver;
  ReceiverThread owner(receiver, "Owner");
  ASSERT_TRUE(receiver.IsOpen());
  {
    CIPCSender sender;
    ASSERT_EQ(sender.Open("Owner", "Owner.file"), S_OK);
    for (int k = 0; k < 3000; ++k) sender.Post(IPCRecord::Build(VM_KeyType, {{"key", k}}));
  }
  owner.Drain();
  // Fewer than 3000 shows that the destructor gave up the records still waiting. Those that did
  // arrive must be 0, 1, 2 and so on with no gap, which the loop below checks.
  EXPECT_LT(receiver.seen.size(), 3000u);
  for (std::size_t k = 0; k < receiver.seen.size(); ++k)
    ASSERT_EQ(receiver.seen[k], "0x20007 VM_KeyType size=16 key=" + std::to_string(k));
}

// A receiver that falls behind: a state posted again while its older value still waits
// replaces that value, and what arrives keeps the order of posting; events all arrive.
TEST_F(Link, AStatePostedAgainReplacesTheValueStillWaitingAndEventsAllArrive) {
  TestReceiver receiver;
  ReceiverThread owner(receiver, "Behind");
  Event entered, go{true};
  int calls = 0;
  receiver.answer = [&](IPCRecord*) -> LONG {
    // Only the first record blocks; later ones return at once, so the second drain can run
    // through.
    if (calls++ == 0) {
      entered.Set();
      go.Wait(60000);  // holds the receiver's thread, so the sender's records wait
    }
    return 0;
  };
  CIPCSender sender;
  // Covers the up to 60 s for which the receiver's thread may be held, so the send of key 2 does
  // not give up meanwhile.
  sender.SetTimeout(60000);
  ASSERT_EQ(sender.Open("Behind", "Behind.file"), S_OK);
  auto key = [](int k) { return IPCRecord::Build(VM_KeyType, {{"key", k}}); };
  sender.Post(key(1));
  ASSERT_TRUE(PumpUntil([&] { return receiver.QueuedCount() == 1; }));
  // Drain blocks until notify returns, and notify waits for go, which this thread sets; called
  // here it would hold up the test.
  std::thread drain([&] { owner.Drain(); });
  // Also covers an ASSERT that returns early: destroying a joinable std::thread ends the program,
  // and joining before go is set would wait out the hold. Being declared after owner, it runs
  // first and frees the receiver's thread for owner's destructor.
  struct Release {
    Event& go;
    std::thread& drain;
    ~Release() {
      go.Set();
      drain.join();
    }
  } release{go, drain};
  ASSERT_TRUE(entered.Wait(20000)) << "the receiver did not take the first record";
  sender.Post(key(2));  // the sender thread takes it and waits on the busy receiver
  ASSERT_TRUE(PumpUntil([&] { return sender.QueuedCount() == 0; }));

  auto volume = [](int v) { return IPCRecord::Build(VM_VolumeChangeType, {{"volume", v}}); };
  auto station = [](int f) { return IPCRecord::Build(VM_StationChangeType, {{"frequency", f}}); };
  sender.PostLatest(volume(1));
  sender.Post(key(3));
  sender.PostLatest(volume(2));
  sender.PostLatest(station(101100));
  sender.PostLatest(IPCRecord::Build(VM_MuteChangeType, {{"mute", 1}}));
  sender.Post(key(3));
  sender.PostLatest(volume(3));
  sender.Post(key(4));
  sender.PostLatest(station(101500));
  // Nine posts leave six: volume 1, volume 2 and station 101100 were replaced. A newer value takes
  // the place of its own posting, not the old one's, so volume 3 comes after the second key 3. The
  // two equal keys both stay, as Post replaces nothing.
  EXPECT_EQ(sender.QueuedCount(), 6u);

  go.Set();
  // Key 2, which was under way, plus the six that waited; key 1 has already left the queue.
  ASSERT_TRUE(PumpUntil([&] { return receiver.QueuedCount() == 7; })) << receiver.QueuedCount() << " records arrived";
  owner.Drain();
  EXPECT_EQ(receiver.seen, (std::vector<std::string>{
                               "0x20007 VM_KeyType size=16 key=1",
                               "0x20007 VM_KeyType size=16 key=2",
                               "0x20007 VM_KeyType size=16 key=3",
                               "0x20006 VM_MuteChangeType size=16 mute=1",
                               "0x20007 VM_KeyType size=16 key=3",
                               "0x20005 VM_VolumeChangeType size=16 volume=3",
                               "0x20007 VM_KeyType size=16 key=4",
                               "0x20003 VM_StationChangeType size=16 frequency=101500",
                           }));
}

TEST_F(Link, TwoLinksAskingEachOtherInsideNotifyDoNotDeadlock) {
  // Main thread: receiver "A" and a sender to "B"; worker: receiver "B" and a sender to "A".
  // B's notify asks A synchronously while A's thread waits for B's answer.
  TestReceiver a;
  a.answer = [](IPCRecord*) -> LONG { return 7; };
  ASSERT_EQ(a.Open("A", "A.file"), S_OK);
  CIPCSender toA;
  TestReceiver b;
  b.answer = [&](IPCRecord*) -> LONG {
    IPCRecord ask(VM_GetVolumeType);
    LRESULT r = 0;
    return toA.SendSync(&ask, &r) == S_OK ? static_cast<LONG>(r) + 1 : -1;
  };
  // toA is opened on the worker because b's notify, which uses it, runs there.
  ReceiverThread worker(b, "B", [&] { toA.Open("A", "A.file"); });
  CIPCSender toB;
  ASSERT_EQ(toB.Open("B", "B.file"), S_OK);
  for (int i = 0; i < 50; ++i) {
    IPCRecord ask(VM_GetSourceType);
    LRESULT r = 0;
    // While it waits, SendSync must go on serving messages sent to this thread: B cannot answer
    // until A, which lives here, has answered B.
    ASSERT_EQ(toB.SendSync(&ask, &r), S_OK);
    // A answers 7 and B adds 1.
    EXPECT_EQ(r, 8);
  }
  EXPECT_EQ(a.seen.size(), 50u);
}

TEST_F(Link, CloseInsideNotifyWaitsForTheAnswerAndANestedSendIsRefused) {
  // The main thread sends to B on a worker; B asks A on the main thread, whose notify, run
  // while the main thread's own send waits, tries that sender again and closes A.
  TestReceiver a;
  CIPCSender toB;
  // Starts as S_OK so that the E_FAIL checked below can only come from the nested call.
  HRESULT nested = S_OK;
  a.answer = [&](IPCRecord* record) -> LONG {
    IPCRecord again(VM_GetSourceType);
    // toB is still waiting for its outer answer here, so it must refuse at once and not wait for
    // itself.
    nested = toB.SendSync(&again, nullptr);
    // The close comes before the field and the result are written; both must still reach B, so the
    // receiver has to finish this answer first.
    a.Close();
    record->Set("previousLeft", 5);
    return 9;
  };
  ASSERT_EQ(a.Open("A", "A.file"), S_OK);
  CIPCSender toA;
  TestReceiver b;
  std::int64_t answered = 0;
  b.answer = [&](IPCRecord*) -> LONG {
    IPCRecord ask = IPCRecord::Build(VM_SetMasterOutputVolumeType, {{"left", 1}, {"right", 2}});
    LRESULT r = 0;
    if (toA.SendSync(&ask, &r) != S_OK) return -1;
    answered = ask.Get("previousLeft");
    return static_cast<LONG>(r) + 1;
  };
  ReceiverThread worker(b, "B", [&] { toA.Open("A", "A.file"); });
  ASSERT_EQ(toB.Open("B", "B.file"), S_OK);
  IPCRecord ask(VM_GetSourceType);
  LRESULT r = 0;
  const DWORD start = GetTickCount();
  ASSERT_EQ(toB.SendSync(&ask, &r), S_OK);
  EXPECT_LT(GetTickCount() - start, 5000u);  // the nested send did not wait for itself
  // A's 9 plus the 1 that B adds, so the answer survived the Close inside notify.
  EXPECT_EQ(r, 10);
  EXPECT_EQ(answered, 5);
  EXPECT_EQ(nested, E_FAIL);
  EXPECT_FALSE(a.IsOpen());
  IPCRecord late(VM_GetSourceType);
  toB.SetTimeout(2000);
  // The send itself succeeds because B is still open; the failure of B's own question shows only
  // in the result.
  EXPECT_EQ(toB.SendSync(&late, &r), S_OK);
  EXPECT_EQ(r, -1);  // B's question now finds no A
}
