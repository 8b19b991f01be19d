// Message costs: synchronous send round trips (across threads and processes) and posted
// message throughput. The cross-process peer is this program started again with --serve.
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/core/Sync.h"
#include "platform/core/Window.h"
#include "bench/platform_core/BenchSupport.h"

namespace {

// Measures a window procedure that answers in another process, in another thread, or on the
// benchmark's own thread. The cross-process benchmarks share one lazily started peer, found by its
// window title, and skip with an error when it has no window. The other two create their own
// window and end it themselves.
constexpr UINT kMsgEcho = WM_USER + 1;
constexpr UINT kMsgCount = WM_USER + 2;
const char* const kPeerTitle = "Bench peer";

// The answer is w + 1, so 0 gives 1 and can't be mistaken for the 0 that other messages return.
// WM_CLOSE also posts the quit that lets the owning thread's RunMessageLoop return.
LRESULT Echo(HWND h, UINT m, WPARAM w, LPARAM) {
  if (m == WM_CLOSE) {
    DestroyWindow(h);
    PostQuitMessage(0);
  }
  return m == kMsgEcho ? static_cast<LRESULT>(w) + 1 : 0;
}

int Serve() {
  if (!CreateMessageWindow(Echo, kPeerTitle)) return 1;
  return RunMessageLoop();
}

// The peer process, started once for all cross-process benchmarks.
struct Peer {
  pid_t pid = -1;
  HWND hwnd = nullptr;
  Peer() {
    if ((pid = SpawnSelf("--serve")) < 0) return;
    platform::Event never;
    // The event is never set, so each Wait(10) is only a pause between lookups; after 500 failed
    // tries hwnd stays null.
    for (int i = 0; i < 500 && !(hwnd = FindWindow(nullptr, kPeerTitle)); ++i) never.Wait(10);
  }
  ~Peer() {
    if (hwnd) PostMessage(hwnd, WM_CLOSE, 0, 0);
    // Reaps the child, and holds up the removal of the runtime folder until it has exited.
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

Peer* peer = nullptr;

Peer& ThePeer() {
  if (!peer) peer = new Peer;
  return *peer;
}

void BM_CrossProcessSendRoundTrip(benchmark::State& state) {
  HWND h = ThePeer().hwnd;
  if (!h) {
    state.SkipWithError("peer did not start");
    return;
  }
  WPARAM i = 0;
  for (auto _ : state) {
    LRESULT r = SendMessage(h, kMsgEcho, i, 0);
    if (r != static_cast<LRESULT>(i) + 1) state.SkipWithError("wrong answer");
    ++i;
  }
}
BENCHMARK(BM_CrossProcessSendRoundTrip)->UseRealTime();

void BM_CrossThreadSendRoundTrip(benchmark::State& state) {
  platform::Event ready(true);
  HWND h = nullptr;
  std::thread owner([&] {
    h = CreateMessageWindow(Echo);
    ready.Set();
    RunMessageLoop();
  });
  // h is written by the owner thread before Set, so it must not be read earlier.
  ready.Wait();
  for (auto _ : state) benchmark::DoNotOptimize(SendMessage(h, kMsgEcho, 1, 0));
  PostMessage(h, WM_CLOSE, 0, 0);
  owner.join();
}
BENCHMARK(BM_CrossThreadSendRoundTrip)->UseRealTime();

void BM_PostedMessageThroughput(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  std::int64_t handled = 0;
  HWND h = CreateMessageWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    handled += m == kMsgCount;
    return 0;
  });
  for (auto _ : state) {
    // handled runs on across iterations: with a batch of 10000 the targets are 10000, 20000 and so
    // on.
    std::int64_t target = handled + batch;
    std::thread poster([&] {
      for (int i = 0; i < batch; ++i) PostMessage(h, kMsgCount, i, 0);
    });
    while (handled < target) PumpMessages();
    poster.join();
  }
  state.SetItemsProcessed(state.iterations() * batch);
  DestroyWindow(h);
}
BENCHMARK(BM_PostedMessageThroughput)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CrossProcessPost(benchmark::State& state) {
  HWND h = ThePeer().hwnd;
  if (!h) {
    state.SkipWithError("peer did not start");
    return;
  }
  for (auto _ : state) PostMessage(h, kMsgEcho, 0, 0);
  SendMessage(h, kMsgEcho, 0, 0);  // the queue drained before the next benchmark
}
BENCHMARK(BM_CrossProcessPost)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Tested before RunInPrivateFolder, so the peer keeps the folders inherited through the
  // environment and doesn't make its own.
  if (argc > 1 && std::string(argv[1]) == "--serve") return Serve();
  // Nothing to start here, as ThePeer() spawns on first use; if no benchmark needed it, deleting
  // null does nothing.
  return RunInPrivateFolder(
      argc, argv, [] {}, [] { delete peer; });
}
