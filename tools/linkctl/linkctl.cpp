// linkctl: talks on the message link from the command line, for tests and diagnosis.
//   linkctl listen NAME [--answer N]
//   linkctl send NAME TYPE [field=value ...] [--post | --sync | --ping] [--timeout MS]
//   linkctl hammer NAME COUNT TAG     COUNT checked synchronous round trips (see Hammer)
//   linkctl race NAME COUNT TYPE      COUNT records while the size word is rewritten (see Race)
//   linkctl types                     the catalogue, one type a line
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <thread>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "IPCLink.h"

namespace {

std::atomic<bool> stopRequested{false};

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int Usage() {
  std::fprintf(stderr,
               "usage: linkctl listen NAME [--answer N]\n"
               "       linkctl send NAME TYPE [field=value ...] [--post | --sync | --ping] [--timeout MS]\n"
               "       linkctl hammer NAME COUNT TAG\n"
               "       linkctl race NAME COUNT TYPE\n"
               "       linkctl types\n");
  return 2;
}

bool ParseInt(const std::string& text, long long& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Prints every record: queued ones as the timer drains them, synchronous ones at once.
class ListenReceiver : public CIPCReceiver {
 public:
  explicit ListenReceiver(LONG answer) : m_answer(answer) {}
  ~ListenReceiver() override { Close(); }
  void Drain() {
    m_draining = true;
    ProcessQueue();
    m_draining = false;
  }
  LONG notify(IPCRecord* record) override {
    Say(std::string(m_draining ? "queued " : "sync ") + IPCDescribe(*record));
    return m_draining ? 0 : m_answer;
  }

 private:
  LONG m_answer;
  bool m_draining = false;
};

int Listen(const std::string& name, LONG answer) {
  ListenReceiver receiver(answer);
  if (FAILED(receiver.Open(name.c_str(), (name + ".file").c_str()))) {
    Say("cannot open receiver " + name);
    return 1;
  }
  std::signal(SIGTERM, [](int) { stopRequested = true; });
  std::signal(SIGINT, [](int) { stopRequested = true; });
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    receiver.Drain();
    if (stopRequested) QCoreApplication::exit(0);
  });
  timer.start(100);
  Say("listening " + name);
  int code = QCoreApplication::exec();
  receiver.Drain();
  return code;
}

int Send(const std::string& name, const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const IPCTypeInfo* info = IPCFindTypeByName(args[0]);
  long long number = 0;
  if (!info && (args[0].rfind("0x", 0) == 0 || args[0].rfind("0X", 0) == 0)) {
    unsigned long long v = 0;
    auto [end, ec] = std::from_chars(args[0].data() + 2, args[0].data() + args[0].size(), v, 16);
    if (ec == std::errc() && end == args[0].data() + args[0].size()) info = IPCFindType(static_cast<std::uint32_t>(v));
  } else if (!info && ParseInt(args[0], number)) {
    info = IPCFindType(static_cast<std::uint32_t>(number));
  }
  if (!info) {
    Say("unknown record type " + args[0]);
    return 2;
  }
  IPCRecord record(info->type);
  WPARAM mode = IPC_SYNC;
  long long timeout = IPC_SEND_TIMEOUT_MS;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--timeout") {
      if (i + 1 >= args.size() || !ParseInt(args[i + 1], timeout) || timeout <= 0 || timeout > 3600000) return Usage();
      ++i;
    } else if (a == "--post") {
      mode = IPC_QUEUED;
    } else if (a == "--sync") {
      mode = IPC_SYNC;
    } else if (a == "--ping") {
      mode = IPC_PING;
    } else if (auto eq = a.find('='); eq != std::string::npos) {
      if (!IPCSetFieldFromText(record, a.substr(0, eq), a.substr(eq + 1))) {
        Say(std::string("bad field ") + a + " for " + info->name);
        return 2;
      }
    } else {
      return Usage();
    }
  }
  CIPCSender sender;
  if (FAILED(sender.Open(name.c_str(), (name + ".file").c_str()))) {
    Say("cannot open sender " + name);
    return 1;
  }
  sender.SetTimeout(static_cast<DWORD>(timeout));
  if (mode == IPC_PING) {
    bool alive = sender.Ping();
    Say(alive ? "alive" : "no receiver");
    return alive ? 0 : 1;
  }
  LRESULT result = 0;
  // A queued record goes out at once, as the sender thread would send it.
  if (FAILED(sender.Send(&record, mode, &result))) {
    Say("failed");
    return 1;
  }
  if (mode == IPC_QUEUED) {
    Say("delivered");
  } else {
    Say("result " + std::to_string(result));
    Say(IPCDescribe(record));
  }
  return 0;
}

// COUNT synchronous VM_SetMasterOutputVolumeType records with left = i and right = TAG, for a
// receiver whose notify copies left and right into previousLeft and previousRight and
// answers left * 1000 + right: each answer must be this caller's own.
int Hammer(const std::string& name, long long count, long long tag) {
  CIPCSender sender;
  if (FAILED(sender.Open(name.c_str(), (name + ".file").c_str()))) return 1;
  long long good = 0;
  for (long long i = 0; i < count; ++i) {
    IPCRecord r = IPCRecord::Build(VM_SetMasterOutputVolumeType, {{"left", i}, {"right", tag}});
    LRESULT result = 0;
    if (sender.SendSync(&r, &result) == S_OK && r.Get("previousLeft") == i && r.Get("previousRight") == tag &&
        result == i * 1000 + tag)
      ++good;
  }
  Say("ok " + std::to_string(good));
  return good == count ? 0 : 1;
}

// COUNT records of TYPE, synchronous and queued by turns, while a second thread of this
// process keeps rewriting the buffer's size word, without the senders' lock, between the
// record's own size and sizes no record may have: the hostile peer the receiver must survive.
// Prints how many deliveries the receiver's window took.
int Race(const std::string& name, long long count, const IPCTypeInfo& info) {
  CIPCSender sender;
  CIPCSharedMemory buffer;
  if (FAILED(sender.Open(name.c_str(), (name + ".file").c_str())) ||
      FAILED(buffer.Create((name + ".file").c_str(), IPC_BUFFER_SIZE)))
    return 1;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    static const std::uint32_t hostile[] = {0xFFFFFFFFu, 0x10000u, IPC_BUFFER_SIZE + 1, 2 * IPC_BUFFER_SIZE, 0, 11};
    auto* word = reinterpret_cast<volatile std::uint32_t*>(buffer.View());
    for (std::size_t i = 0; !done.load(std::memory_order_relaxed); ++i) {
      *word = info.size;
      *word = hostile[i % std::size(hostile)];
    }
  });
  long long delivered = 0;
  for (long long i = 0; i < count; ++i) {
    IPCRecord r(info.type);
    LRESULT result = 0;
    if (sender.Send(&r, i % 2 ? IPC_QUEUED : IPC_SYNC, &result) == S_OK) ++delivered;
  }
  done = true;
  writer.join();
  Say("delivered " + std::to_string(delivered) + " of " + std::to_string(count));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "types") {
    auto [types, n] = IPCAllTypes();
    for (std::size_t i = 0; i < n; ++i) Say(IPCDescribe(IPCRecord(types[i].type)));
    return 0;
  }
  if (args.size() < 2) return Usage();
  if (args[0] == "listen") {
    long long answer = 0;
    if (args.size() == 4 && args[2] == "--answer") {
      if (!ParseInt(args[3], answer)) return Usage();
    } else if (args.size() != 2) {
      return Usage();
    }
    return Listen(args[1], static_cast<LONG>(answer));
  }
  if (args[0] == "send") return Send(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (args[0] == "hammer" && args.size() == 4) {
    long long count = 0, tag = 0;
    if (!ParseInt(args[2], count) || !ParseInt(args[3], tag)) return Usage();
    return Hammer(args[1], count, tag);
  }
  if (args[0] == "race" && args.size() == 4) {
    long long count = 0;
    const IPCTypeInfo* info = IPCFindTypeByName(args[3]);
    if (!ParseInt(args[2], count) || count < 0 || !info) return Usage();
    return Race(args[1], count, *info);
  }
  return Usage();
}
