// Message-link costs with sender and receiver in separate processes: synchronous round trips
// and queued records per second. The receiver is this program started again with --listen.
#include <QCoreApplication>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IPCLink.h"
#include "bench/platform_core/BenchSupport.h"

namespace {

const char* const kName = "BenchLink";
const char* const kBuffer = "BenchLink.file";

// Counts queued records; a synchronous VM_GetSourceType answers that count, VM_ShutDownType
// ends the process, anything else is answered with its first payload word.
class CountingReceiver : public CIPCReceiver {
 public:
  ~CountingReceiver() override { Close(); }
  LONG notify(IPCRecord* record) override {
    if (draining_) {
      ++queued_;
      return 0;
    }
    if (record->type() == VM_GetSourceType) return static_cast<LONG>(queued_);
    if (record->type() == VM_ShutDownType) QCoreApplication::exit(0);
    return static_cast<LONG>(record->Word(12));
  }
  void Drain() {
    draining_ = true;
    ProcessQueue();
    draining_ = false;
  }

 private:
  bool draining_ = false;
  long queued_ = 0;
};

int Listen() {
  CountingReceiver receiver;
  if (FAILED(receiver.Open(kName, kBuffer))) return 1;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { receiver.Drain(); });
  timer.start(5);
  return QCoreApplication::exec();
}

struct Peer {
  pid_t pid = -1;
  CIPCSender sender;
  Peer() {
    if ((pid = SpawnSelf("--listen")) < 0) return;
    sender.Open(kName, kBuffer);
    platform::Event never;
    for (int i = 0; i < 500 && !sender.Ping(); ++i) never.Wait(10);
  }
  ~Peer() {
    IPCRecord bye(VM_ShutDownType);
    sender.SendSync(&bye, nullptr);
    sender.Close();
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  long Received() {
    IPCRecord ask(VM_GetSourceType);
    LRESULT count = 0;
    sender.SendSync(&ask, &count);
    return static_cast<long>(count);
  }
};

Peer* peer = nullptr;

void BM_SyncRoundTrip(benchmark::State& state) {
  if (!peer->sender.Ping()) {
    state.SkipWithError("receiver did not start");
    return;
  }
  IPCRecord r(VM_SetVolumeType);
  std::uint32_t i = 0;
  for (auto _ : state) {
    r.Set("volume", ++i);
    LRESULT result = 0;
    if (peer->sender.SendSync(&r, &result) != S_OK || result != static_cast<LRESULT>(i)) state.SkipWithError("lost");
  }
}
BENCHMARK(BM_SyncRoundTrip)->UseRealTime();

// The floor the link is measured against, in the same run: a record of the link's full size
// (the receiver reads that much of the buffer) to another process over a bare Unix socket pair,
// and back.
bool WholeTransfer(int fd, std::uint8_t* data, std::size_t size, bool out) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = out ? write(fd, data + done, size - done) : read(fd, data + done, size - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void BM_SocketPairRoundTrip(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  const pid_t echo = fork();
  if (echo == 0) {  // only read, write and _exit here: the parent has threads
    close(fds[0]);
    static std::uint8_t buffer[IPC_BUFFER_SIZE];
    while (WholeTransfer(fds[1], buffer, sizeof buffer, false) && WholeTransfer(fds[1], buffer, sizeof buffer, true)) {
    }
    _exit(0);
  }
  close(fds[1]);
  IPCRecord r(VM_SetVolumeType);
  std::uint32_t i = 0;
  for (auto _ : state) {
    r.Set("volume", ++i);
    if (!WholeTransfer(fds[0], r.data(), IPC_BUFFER_SIZE, true) || !WholeTransfer(fds[0], r.data(), IPC_BUFFER_SIZE, false) ||
        r.Word(12) != i)
      state.SkipWithError("lost");
  }
  close(fds[0]);
  if (echo > 0) waitpid(echo, nullptr, 0);
}
BENCHMARK(BM_SocketPairRoundTrip)->UseRealTime();

void BM_QueuedRecords(benchmark::State& state) {
  const long batch = state.range(0);
  IPCRecord key = IPCRecord::Build(VM_SimulateKeyType, {{"key", 5}});
  for (auto _ : state) {
    long target = peer->Received() + batch;
    for (long i = 0; i < batch; ++i) peer->sender.Post(key);
    platform::Event never;
    while (peer->Received() < target) never.Wait(1);  // asking less often leaves the link to the sender thread
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
void BM_QueuedSendDirect(benchmark::State& state) {
  IPCRecord key = IPCRecord::Build(VM_SimulateKeyType, {{"key", 5}});
  for (auto _ : state) peer->sender.Send(&key, IPC_QUEUED, nullptr);
}
BENCHMARK(BM_QueuedSendDirect)->UseRealTime();

BENCHMARK(BM_QueuedRecords)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "--listen") return Listen();
  return RunInPrivateFolder(
      argc, argv, [] { peer = new Peer; }, [] { delete peer; });
}
