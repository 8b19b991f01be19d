/*
 * Plays network audio through a GStreamer playbin and tells the caller's sinks what happens. The
 * caller's commands set a target state under the cmd lock; bus messages go into a queue, and a
 * worker thread takes them out, moves the pipeline towards the target and calls the sinks. Each
 * message carries the number of the run it was posted in, and since stops, failures and restarts
 * raise that number, leftovers of an earlier run are ignored. Use begins with OpenURL, which
 * prepares an address, and Begin, which connects. Stream preferences live in the registry, and a
 * separate thread can test servers for auto-configuration.
 */
#include "platform/media/StreamEngine.h"

#include "platform/media/GstSupport.h"
#include "platform/os/Registry.h"
#include "platform/core/Text.h"

#include <gst/gst.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <strings.h>
#include <thread>
#include <vector>

namespace {

constexpr const char* kPreferenceKey = "Software\\Halvio\\StreamEngine\\Preferences";
// The longest the worker sleeps without a message, and so the longest gap before Tick looks at the
// pipeline again.
constexpr auto kTick = std::chrono::milliseconds(50);
constexpr auto kPositionEvery = std::chrono::milliseconds(250);
constexpr GstClockTime kStateTimeout = 10 * GST_SECOND;
constexpr int kProbeTimeoutMs = 3000;

bool HasElement(const char* name) {
  // Finding the factory shows that the plug-in is installed without making an element; the
  // reference found must be given back.
  GstElementFactory* f = gst_element_factory_find(name);
  if (!f) return false;
  gst_object_unref(f);
  return true;
}

struct Address {
  std::string scheme, host;
  // -1 means the address names no port; ProbeServer then takes the default of the scheme.
  int port = -1;
};

// Succeeds only with both a scheme and a host, so a plain file path is refused. The scheme is put
// in lower case so that callers can compare it directly.
bool ParseAddress(const std::string& text, Address& out) {
  GstUri* uri = gst_uri_from_string(text.c_str());
  if (!uri) return false;
  const char* scheme = gst_uri_get_scheme(uri);
  const char* host = gst_uri_get_host(uri);
  // The strings belong to uri, so they are copied before it is released.
  out.scheme = scheme ? platform::LowerAscii(scheme) : std::string();
  out.host = host ? host : "";
  const guint port = gst_uri_get_port(uri);
  out.port = port == GST_URI_NO_PORT ? -1 : static_cast<int>(port);
  gst_uri_unref(uri);
  return !out.scheme.empty() && !out.host.empty();
}

// One TCP connection attempt, given up after the timeout or when `abort` is set.
bool ProbeServer(const Address& a, const std::atomic<bool>& abort) {
  int port = a.port;
  if (port < 0) {
    if (a.scheme == "pnm") port = 7070;
    else if (a.scheme == "rtsp") port = 554;
    else if (a.scheme == "https") port = 443;
    else port = 80;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const std::string service = std::to_string(port);
  // The name may resolve to several addresses, which are tried in turn until one answers. abort is
  // looked at between the steps; a name lookup under way runs to its end.
  if (getaddrinfo(a.host.c_str(), service.c_str(), &hints, &res) != 0 || !res) return false;
  bool ok = false;
  for (addrinfo* ai = res; ai && !ok && !abort; ai = ai->ai_next) {
    // A non-blocking connect normally returns with EINPROGRESS, and the outcome is awaited below.
    const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      // Waits in slices of 100 ms, up to 30 per address with a limit of 3000, so abort takes
      // effect within about one slice.
      for (int waited = 0; waited < kProbeTimeoutMs && !abort; waited += 100) {
        pollfd p{fd, POLLOUT, 0};
        const int r = poll(&p, 1, 100);
        if (r < 0 && errno != EINTR) break;
        if (r > 0) {
          // Being writable only says that the attempt has ended; SO_ERROR tells whether it
          // succeeded.
          int err = 0;
          socklen_t len = sizeof err;
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
          ok = err == 0;
          break;
        }
      }
    }
    close(fd);
  }
  freeaddrinfo(res);
  return ok;
}

// Splits the list at semicolons and trims blanks. Items that are empty or do not parse are
// dropped.
std::vector<Address> SplitTestList(const char* list) {
  std::vector<Address> out;
  if (!list) return out;
  std::string firstScheme;
  std::string text(list);
  size_t start = 0;
  // The last item sets start to one past the text's length, which ends the loop; this also holds
  // for an empty text.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.erase(0, 1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
    // An item that starts with "//" borrows the scheme of the first item that parsed; before there
    // is one, it is dropped.
    if (item.rfind("//", 0) == 0 && !firstScheme.empty()) item = firstScheme + ":" + item;
    Address a;
    if (!item.empty() && ParseAddress(item, a)) {
      if (firstScheme.empty()) firstScheme = a.scheme;
      out.push_back(a);
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

// Locks nest one way: cmd comes first, and loginMutex, statMutex or the queue's mutex may be taken
// inside it. sinkMutex is taken with cmd released, so a slow sink does not block commands at their
// first lock. A sink is called with sinkMutex held, so it must not call methods that take that
// mutex, such as Stop or SetAdviseSink.
struct StreamEngine::Impl {
  GstElement* playbin = nullptr;

  // Bus messages are stamped with the run they belong to, so that nothing of a stopped run
  // reaches the sinks of the next one. The bus shares the queue: a message posted while the
  // engine is torn down still finds it alive.
  struct BusQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::pair<GstMessage*, std::uint64_t>> items;
    std::atomic<std::uint64_t> run{1};
    // Messages the worker did not get to still hold a reference, given back here.
    ~BusQueue() {
      for (auto& m : items) gst_message_unref(m.first);
    }
  };
  std::shared_ptr<BusQueue> bus = std::make_shared<BusQueue>();
  // Another name for the counter in the queue, so that the engine and the bus handler read the
  // same number. It must be declared after bus, which it is bound to.
  std::atomic<std::uint64_t>& run = bus->run;
  std::atomic<bool> quit{false};
  std::thread worker;

  // Transport state, changed by the caller's commands and by the worker. A bus message acts
  // only while its run is the current one, checked under this lock.
  std::mutex cmd;
  // What the user asked for. A pause for buffering is kept apart in bufferingPaused, so the target
  // stays Playing and playback goes on when the buffer is full.
  enum class Target { None, Playing, Paused } target = Target::None;
  std::string url;
  bool bufferingPaused = false;
  // began is set once the run has reached playing, opened once it has reached paused or beyond.
  bool began = false;
  bool opened = false;
  bool authTried = false;
  // The login of the run, read while the source is made (inside state changes that hold cmd).
  std::mutex loginMutex;
  std::string user, password;
  GstElement* source = nullptr;  // the HTTP source of the run, under loginMutex
  // True from the start, and again after an end, a failure or a stop; Begin clears it.
  std::atomic<bool> done{true};
  std::atomic<bool> live{false};

  // Sinks; every call to them holds sinkMutex, so that clearing a sink waits for a call under way.
  std::mutex sinkMutex;
  StreamAdviseSink* advise = nullptr;
  StreamErrorSink* errors = nullptr;
  int errorLowest = 0, errorHighest = 7;
  StreamAuthenticator* authenticator = nullptr;

  // Statistics.
  mutable std::mutex statMutex;
  // Bit rates as the stream's parser reports them: the latest, and the mean of all so far.
  long channels = -1;
  // -1 stands for not known yet, in which case GetStatistic returns false.
  long tagBitrate = -1;
  double bitrateSum = 0;
  long bitrateCount = 0;
  bool bytesSeen = false;  // tells a failed connection from a cut one
  std::string statKey;

  // Auto-configuration.
  std::thread autoConfig;
  std::atomic<bool> autoAbort{false};

  // Both threads are joined before the members they use go away. The pipeline is then brought to
  // NULL, which stops its own threads, before the handler and the last reference are taken away.
  ~Impl() {
    AbortAutoConfigRun();
    {
      // Set under the queue's lock, so the worker cannot test quit, miss the notification and then
      // go to sleep.
      std::lock_guard<std::mutex> g(bus->mutex);
      quit = true;
    }
    bus->cv.notify_all();
    if (worker.joinable()) worker.join();
    if (playbin) {
      gst_element_set_state(playbin, GST_STATE_NULL);
      GstBus* gstBus = gst_element_get_bus(playbin);
      // Replacing the handler makes the bus run ReleaseBusQueue, which drops the bus's share of
      // the queue.
      gst_bus_set_sync_handler(gstBus, nullptr, nullptr, nullptr);
      gst_object_unref(gstBus);
      gst_object_unref(playbin);
    }
    if (source) gst_object_unref(source);
  }

  // The pipeline and its worker come with the first stream address: an engine opened only to
  // learn whether streams can play (the main window's probe at start-up) loads no element.
  // Holds cmd.
  bool MakePipeline() {
    if (playbin) return true;
    playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) return false;
    // A new element comes with a floating reference; taking it over makes this object the owner,
    // matched by the unref in the destructor.
    gst_object_ref_sink(playbin);
    g_object_set(playbin, "flags", 0x2 /* audio only */, nullptr);
    // Without a sink of our own, playbin chooses one itself.
    if (GstElement* sink = platform::MakeAudioSink()) g_object_set(playbin, "audio-sink", sink, nullptr);
    g_signal_connect(playbin, "source-setup", G_CALLBACK(OnSourceSetup), this);
    GstBus* gstBus = gst_element_get_bus(playbin);
    // The bus gets its own shared_ptr on the heap, so the queue lives until both the bus and the
    // engine have let go of it.
    gst_bus_set_sync_handler(gstBus, OnBusMessage, new std::shared_ptr<BusQueue>(bus), ReleaseBusQueue);
    gst_object_unref(gstBus);
    // Started last, since the handlers use playbin without testing it.
    worker = std::thread([this] { WorkerMain(); });
    return true;
  }

  // Returns once the thread has ended, then clears the flag so that the next run can start. It
  // must not be called from an auto-configuration sink, because the thread would wait for itself.
  void AbortAutoConfigRun() {
    autoAbort = true;
    if (autoConfig.joinable()) autoConfig.join();
    autoAbort = false;
  }

  // Runs in whatever thread posts the message, which can be one that is changing the state and
  // holds cmd. It therefore just queues, and must not take cmd.
  static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* msg, gpointer data) {
    BusQueue& q = **static_cast<std::shared_ptr<BusQueue>*>(data);
    std::lock_guard<std::mutex> g(q.mutex);
    // Stamped when posted and not when handled: the run may have moved on by the time the worker
    // gets here.
    q.items.emplace_back(msg, q.run.load());
    q.cv.notify_one();
    return GST_BUS_DROP;  // the queue holds the reference now
  }
  static void ReleaseBusQueue(gpointer data) { delete static_cast<std::shared_ptr<BusQueue>*>(data); }

  // The HTTP source of each run: login, proxy and timeout from the preferences.
  static void OnSourceSetup(GstElement*, GstElement* source, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GObjectClass* cls = G_OBJECT_GET_CLASS(source);
    // The kind of source depends on the address, so each property is set only if the class has it;
    // GObject warns about unknown ones.
    auto has = [cls](const char* p) { return g_object_class_find_property(cls, p) != nullptr; };
    std::string value;
    if (has("user-agent")) g_object_set(source, "user-agent", "Halvio", nullptr);
    if (has("timeout")) {
      int seconds = 15;
      if (platform::RegGetString(HKEY_CURRENT_USER, kPreferenceKey, "ConnectionTimeout", value)) {
        // Zero, a negative number or text without digits keeps the 15 seconds.
        const int v = std::atoi(value.c_str());
        if (v > 0) seconds = v;
      }
      g_object_set(source, "timeout", static_cast<guint>(seconds), nullptr);
    }
    if (has("proxy") && platform::RegGetString(HKEY_CURRENT_USER, kPreferenceKey, "HTTPProxySupport", value) &&
        std::atoi(value.c_str()) == 1) {
      std::string host, port;
      platform::RegGetString(HKEY_CURRENT_USER, kPreferenceKey, "HTTPProxyHost", host);
      platform::RegGetString(HKEY_CURRENT_USER, kPreferenceKey, "HTTPProxyPort", port);
      if (!host.empty()) {
        // Without a stored port the proxy address carries none.
        const std::string proxy = "http://" + host + (port.empty() ? "" : ":" + port);
        g_object_set(source, "proxy", proxy.c_str(), nullptr);
      }
    }
    {
      std::lock_guard<std::mutex> g(self->loginMutex);
      // A run can make a new source, so the earlier reference is dropped. Holding our own keeps
      // the element alive for SourceHasLength even after playbin lets go of it.
      if (self->source) gst_object_unref(self->source);
      self->source = GST_ELEMENT(gst_object_ref(source));
      if (!self->user.empty() && has("user-id") && has("user-pw"))
        g_object_set(source, "user-id", self->user.c_str(), "user-pw", self->password.c_str(), nullptr);
    }
  }

  void ResetStatistics() {
    std::lock_guard<std::mutex> g(statMutex);
    channels = tagBitrate = -1;
    bitrateSum = 0;
    bitrateCount = 0;
    bytesSeen = false;
  }

  // Nanoseconds to milliseconds: 1,500,000,000 gives 1500. An unknown position counts as 0, as
  // does an engine without a pipeline.
  std::uint32_t PositionMs() {
    gint64 ns = 0;
    if (!playbin || !gst_element_query_position(playbin, GST_FORMAT_TIME, &ns) || ns < 0) return 0;
    return static_cast<std::uint32_t>(ns / GST_MSECOND);
  }
  std::uint32_t LengthMs() {
    gint64 ns = 0;
    if (!gst_element_query_duration(playbin, GST_FORMAT_TIME, &ns) || ns <= 0) return 0;
    return static_cast<std::uint32_t>(ns / GST_MSECOND);
  }

  // An endless station sends no length: the source knows no size in bytes.
  bool SourceHasLength() {
    // The reference is taken under the lock and the query made without it, so the query does not
    // hold up OnSourceSetup, which needs the same lock.
    GstElement* src = nullptr;
    {
      std::lock_guard<std::mutex> g(loginMutex);
      if (source) src = GST_ELEMENT(gst_object_ref(source));
    }
    if (!src) return false;
    gint64 bytes = 0;
    const bool known = gst_element_query_duration(src, GST_FORMAT_BYTES, &bytes) && bytes > 0;
    gst_object_unref(src);
    return known;
  }

  // Reads the channel count from the format on the first audio stream's pad. If no format is set
  // yet, the former value stays. Pad and caps arrive as references that must be released.
  void ReadChannels() {
    GstPad* pad = nullptr;
    g_signal_emit_by_name(playbin, "get-audio-pad", 0, &pad);
    if (!pad) return;
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
      gint n = 0;
      if (gst_caps_get_size(caps) > 0 && gst_structure_get_int(gst_caps_get_structure(caps, 0), "channels", &n)) {
        std::lock_guard<std::mutex> g(statMutex);
        channels = n;
      }
      gst_caps_unref(caps);
    }
    gst_object_unref(pad);
  }

  void ReportError(int severity, HRESULT code, const std::string& text) {
    std::lock_guard<std::mutex> g(sinkMutex);
    // Both ends of the severity range are included.
    if (errors && severity >= errorLowest && severity <= errorHighest)
      errors->ErrorOccurred(severity, code, 0, text.c_str(), "");
  }

  // Ends the run after a failure: nothing plays any more, later messages of the run are dropped.
  void Fail(std::uint64_t stamp, HRESULT code, const std::string& text) {
    {
      std::lock_guard<std::mutex> g(cmd);
      // A failure of an earlier run must neither stop the present one nor be reported.
      if (stamp != run) return;
      target = Target::None;
      done = true;
      gst_element_set_state(playbin, GST_STATE_NULL);
      // Raised after the pipeline is down, so messages posted during the teardown still carry the
      // old number and are dropped. The other teardowns keep this order too.
      ++run;
    }
    // Called with cmd released, because the sink is the caller's code.
    ReportError(STREAM_SEVERITY_ERROR, code, text);
  }

  // Sorts GStreamer's errors into the engine's codes. Other resource errors depend on hadData:
  // before the stream opened they mean no connection, afterwards a lost one.
  HRESULT MapError(GError* err, bool hadData) {
    if (err->domain == GST_RESOURCE_ERROR) {
      switch (err->code) {
        case GST_RESOURCE_ERROR_NOT_FOUND: return STREAM_E_NOT_FOUND;
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED: return STREAM_E_NOT_AUTHORIZED;
        case GST_RESOURCE_ERROR_OPEN_WRITE:
        case GST_RESOURCE_ERROR_WRITE:
        case GST_RESOURCE_ERROR_BUSY: return STREAM_E_SOUND_DEVICE;
        default: return hadData ? STREAM_E_CONNECTION_LOST : STREAM_E_CONNECT;
      }
    }
    if (err->domain == GST_STREAM_ERROR || err->domain == GST_CORE_ERROR) {
      // A missing plug-in counts as a format that cannot be decoded; other core errors say nothing
      // about the stream.
      if (err->domain == GST_CORE_ERROR && err->code != GST_CORE_ERROR_MISSING_PLUGIN) return STREAM_E_GENERAL;
      return STREAM_E_FORMAT;
    }
    return STREAM_E_GENERAL;
  }

  void HandleError(GstMessage* msg, std::uint64_t stamp) {
    GError* err = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(msg, &err, &debug);
    g_free(debug);
    bool hadData;
    {
      std::lock_guard<std::mutex> g(statMutex);
      hadData = bytesSeen;
    }
    const HRESULT code = MapError(err, hadData);
    const std::string text = err->message ? err->message : "";
    g_error_free(err);
    // True from Retry means the refusal is dealt with, either by a restart or because its run is
    // over, so there is nothing to report.
    if (code == STREAM_E_NOT_AUTHORIZED && Retry(stamp)) return;
    Fail(stamp, code, text);
  }

  // Asks the authenticator once per run for a login and restarts the stream with it.
  bool Retry(std::uint64_t stamp) {
    // Works in three stages, because the authenticator may take long to answer and must not be
    // called with cmd held: claim the attempt, ask, then check that the run is still wanted.
    std::string u, p;
    {
      std::lock_guard<std::mutex> g(cmd);
      if (stamp != run) return true;  // a stale refusal: the new run goes its own way
      if (authTried) return false;
      // Set before asking, so if the server refuses the new login as well, the second error goes
      // to Fail. A fresh Begin allows a new attempt.
      authTried = true;
    }
    HRESULT hr;
    {
      std::lock_guard<std::mutex> g(sinkMutex);
      if (!authenticator) return false;
      hr = authenticator->Authenticate("", u, p);
    }
    if (FAILED(hr) || u.empty()) return false;
    std::lock_guard<std::mutex> g(cmd);
    // The user may have stopped, paused or changed the stream during the question; the login is
    // then dropped without a report.
    if (stamp != run || target != Target::Playing) return true;
    {
      std::lock_guard<std::mutex> lg(loginMutex);
      // Has to be stored before the pipeline starts again, since OnSourceSetup reads it when the
      // new source is made.
      user = u;
      password = p;
    }
    gst_element_set_state(playbin, GST_STATE_NULL);
    ++run;
    ResetStatistics();
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    return true;
  }

  // Brings the pipeline towards the state the transport wants: paused while the stream buffers
  // or the user paused, else playing. A change towards playing that is under way is left alone:
  // a new target then can cancel GStreamer's own continuation of that change and leave the
  // pipeline waiting for ever; the message that ends the change brings the worker back here.
  // A pause under way that is no longer wanted is turned back to playing at once, so the end of
  // a buffering pause never waits for the pause itself to finish.
  // Holds cmd. False when the pipeline refused the state.
  bool ApplyState() {
    if (target == Target::None) return true;
    const GstState want = target == Target::Playing && !bufferingPaused ? GST_STATE_PLAYING : GST_STATE_PAUSED;
    GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    // A timeout of zero asks for the present state without waiting.
    const GstStateChangeReturn now = gst_element_get_state(playbin, &current, &pending, 0);
    // A change that has failed is not tried again here, and it counts as no refusal of the wanted
    // state.
    if (now == GST_STATE_CHANGE_FAILURE) return true;
    // During a change, playing is requested only if the pipeline is heading elsewhere, and a
    // wanted pause waits for the change to end. So pending PAUSED with PLAYING wanted is turned
    // round now, while pending PLAYING with PAUSED wanted is left until a later call. With no
    // change under way, the state is set only if it differs.
    if (now == GST_STATE_CHANGE_ASYNC ? pending == want || want != GST_STATE_PLAYING : current == want) return true;
    return gst_element_set_state(playbin, want) != GST_STATE_CHANGE_FAILURE;
  }

  // An endless station sends in real time: pausing it to buffer only delays the sound, and
  // every pause is one more state change that must end before playing goes on. Known from the
  // source's answer before the stream has opened. Holds cmd.
  bool Endless() { return opened ? live.load() : !SourceHasLength(); }

  void HandleBuffering(GstMessage* msg, std::uint64_t stamp) {
    gint percent = 0;
    gst_message_parse_buffering(msg, &percent);
    bool report;
    std::uint32_t flags;
    {
      std::lock_guard<std::mutex> g(cmd);
      if (stamp != run) return;
      // While the user has paused, fill levels neither move the pipeline nor reach the sink.
      report = target == Target::Playing;
      // Buffering before the first sound is part of starting; after it, the stream ran dry and is
      // filling again.
      flags = began ? STREAM_BUFFER_RECONNECT : STREAM_BUFFER_STARTUP;
      if (report) {
        // At 40 percent a stream of known length is held in pause, while an endless one plays on.
        // At 100 the flag clears and ApplyState starts playback again.
        bufferingPaused = percent < 100 && !Endless();
        ApplyState();
      }
    }
    if (!report || percent >= 100) return;
    std::lock_guard<std::mutex> g(sinkMutex);
    if (advise) advise->OnBuffering(flags, static_cast<std::uint16_t>(percent));
  }

  void HandleStateChanged(GstMessage* msg, std::uint64_t stamp) {
    // The elements inside the pipeline post such messages too; playbin's own stand for the whole.
    if (GST_MESSAGE_SRC(msg) != GST_OBJECT(playbin)) return;
    GstState oldState, newState, pending;
    gst_message_parse_state_changed(msg, &oldState, &newState, &pending);
    bool openedNow = false, begunNow = false;
    {
      std::lock_guard<std::mutex> g(cmd);
      if (stamp != run || target == Target::None) return;
      // Reaching paused for the first time in a run means data has arrived and the stream is open.
      // This is also when live is settled for the rest of the run.
      if (newState >= GST_STATE_PAUSED && !opened) {
        opened = openedNow = true;
        live = !SourceHasLength();
        std::lock_guard<std::mutex> sg(statMutex);
        bytesSeen = true;
      }
      // Also true when playing resumes after a pause or a refill, so OnBegin can come several
      // times in one run.
      if (newState == GST_STATE_PLAYING && target == Target::Playing) began = begunNow = true;
      // Nothing pending means the change is complete, so a pause that ApplyState had put off can
      // be made now.
      if (pending == GST_STATE_VOID_PENDING) ApplyState();
    }
    if (openedNow || begunNow) ReadChannels();
    std::lock_guard<std::mutex> g(sinkMutex);
    if (!advise) return;
    if (openedNow) advise->OnPresentationOpened();
    if (begunNow) advise->OnBegin(PositionMs());
  }

  void HandleTags(GstMessage* msg, std::uint64_t stamp) {
    GstTagList* tags = nullptr;
    gst_message_parse_tag(msg, &tags);
    guint bitrate = 0;
    bool changed = false;
    // The nominal rate serves when the tags hold no actual one.
    if (gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &bitrate) ||
        gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &bitrate)) {
      std::lock_guard<std::mutex> g(cmd);
      std::lock_guard<std::mutex> sg(statMutex);
      // Tags from an earlier run must not enter the new run's figures; zero skips the update. cmd
      // stays held, so the run cannot change between this test and the update.
      if (stamp != run) bitrate = 0;
      if (bitrate > 0) {
        // Each report enters the mean, but the sink hears only of a new value: 128000, 128000,
        // 192000 give a mean of 149333 and two calls.
        changed = tagBitrate != static_cast<long>(bitrate);
        tagBitrate = static_cast<long>(bitrate);
        bitrateSum += bitrate;
        ++bitrateCount;
      }
    }
    gst_tag_list_unref(tags);
    if (!changed) return;
    std::lock_guard<std::mutex> g(sinkMutex);
    if (advise) advise->OnStatisticsChanged();
  }

  void HandleEnd(std::uint64_t stamp) {
    // An endless station has no end of its own, so this counts as a lost connection. Fail checks
    // the stamp itself.
    if (live) {
      Fail(stamp, STREAM_E_CONNECTION_LOST, "The server ended the stream");
      return;
    }
    {
      std::lock_guard<std::mutex> g(cmd);
      if (stamp != run) return;
      target = Target::None;
      done = true;
      opened = false;
      gst_element_set_state(playbin, GST_STATE_NULL);
      ++run;
    }
    std::lock_guard<std::mutex> g(sinkMutex);
    if (advise) {
      advise->OnStop();
      advise->OnPresentationClosed();
    }
  }

  // `stamp` is the run the message was posted in.
  void Handle(GstMessage* msg, std::uint64_t stamp) {
    switch (GST_MESSAGE_TYPE(msg)) {
      case GST_MESSAGE_ERROR: HandleError(msg, stamp); break;
      case GST_MESSAGE_EOS: HandleEnd(stamp); break;
      case GST_MESSAGE_BUFFERING: HandleBuffering(msg, stamp); break;
      case GST_MESSAGE_STATE_CHANGED: HandleStateChanged(msg, stamp); break;
      case GST_MESSAGE_TAG: HandleTags(msg, stamp); break;
      default: break;
    }
  }

  // Does the timed work between messages. lastPosition moves on only when a position is due to be
  // reported, so outside playback, once 250 ms have passed, each turn of the worker lets
  // ApplyState check the pipeline.
  void Tick(std::chrono::steady_clock::time_point& lastPosition) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPosition < kPositionEvery) return;
    {
      std::lock_guard<std::mutex> g(cmd);
      ApplyState();  // a change that ended without a message of its own
      if (target != Target::Playing || !began || bufferingPaused) return;
    }
    lastPosition = now;
    const std::uint32_t pos = PositionMs();
    // A length of 0 tells the sink that there is none.
    const std::uint32_t len = live ? 0 : LengthMs();
    std::lock_guard<std::mutex> g(sinkMutex);
    if (advise) advise->OnPosLength(pos, len);
  }

  // Handles at most one message per turn and then calls Tick, so positions keep coming even while
  // messages pile up.
  void WorkerMain() {
    auto lastPosition = std::chrono::steady_clock::now();
    while (!quit) {
      std::pair<GstMessage*, std::uint64_t> item{nullptr, 0};
      {
        std::unique_lock<std::mutex> l(bus->mutex);
        bus->cv.wait_for(l, kTick, [this] { return quit || !bus->items.empty(); });
        if (!bus->items.empty()) {
          item = bus->items.front();
          bus->items.pop_front();
        }
      }
      if (item.first) {
        // Runs with the queue unlocked: handling can change the pipeline's state, which posts
        // messages through OnBusMessage, and that needs the same lock.
        Handle(item.first, item.second);
        gst_message_unref(item.first);
      }
      Tick(lastPosition);
    }
  }
};

StreamEngine::StreamEngine(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
StreamEngine::~StreamEngine() = default;

// Fails if GStreamer cannot start or lacks the HTTP source or playbin; engine is then empty.
HRESULT StreamEngine::Create(std::unique_ptr<StreamEngine>& engine) {
  engine.reset();
  if (!platform::StartGStreamer() || !HasElement("souphttpsrc") || !HasElement("playbin")) return E_FAIL;
  auto impl = std::make_unique<Impl>();
  static std::atomic<int> players{0};
  // The counter gives each engine of the process its own key: the first is "Statistics.Player0",
  // the next "Statistics.Player1".
  impl->statKey = "Statistics.Player" + std::to_string(players++);
  engine.reset(new StreamEngine(std::move(impl)));
  return S_OK;
}

void StreamEngine::SetAdviseSink(StreamAdviseSink* sink) {
  // Waits for a sink call under way, so the old sink is no longer in use when this returns.
  std::lock_guard<std::mutex> g(m_impl->sinkMutex);
  m_impl->advise = sink;
}

void StreamEngine::SetErrorSink(StreamErrorSink* sink, int lowest, int highest) {
  std::lock_guard<std::mutex> g(m_impl->sinkMutex);
  m_impl->errors = sink;
  m_impl->errorLowest = lowest;
  m_impl->errorHighest = highest;
}

void StreamEngine::SetAuthenticator(StreamAuthenticator* authenticator) {
  std::lock_guard<std::mutex> g(m_impl->sinkMutex);
  m_impl->authenticator = authenticator;
}

// Drops the current stream and prepares the new one; nothing connects until Begin. Addresses other
// than http, https, icy and icyx are refused, but even then the old stream is gone.
HRESULT StreamEngine::OpenURL(const char* url) {
  Address a;
  const std::string text = url ? url : "";
  const bool ok = ParseAddress(text, a) &&
                  (a.scheme == "http" || a.scheme == "https" || a.scheme == "icy" || a.scheme == "icyx");
  bool made = true;
  {
    std::lock_guard<std::mutex> g(m_impl->cmd);
    if (ok) made = m_impl->MakePipeline();
    // The pipeline goes to NULL first, because playbin takes up a new uri when it starts from a
    // stopped state.
    if (m_impl->playbin) gst_element_set_state(m_impl->playbin, GST_STATE_NULL);
    ++m_impl->run;
    m_impl->target = Impl::Target::None;
    m_impl->done = true;
    m_impl->opened = m_impl->began = m_impl->bufferingPaused = false;
    m_impl->live = false;
    {
      std::lock_guard<std::mutex> lg(m_impl->loginMutex);
      // A login belongs to one address and must not be sent to the next server.
      m_impl->user.clear();
      m_impl->password.clear();
    }
    // An empty url makes Begin fail until a good address has been opened.
    m_impl->url = ok && made ? text : std::string();
    if (ok && made) g_object_set(m_impl->playbin, "uri", text.c_str(), nullptr);
    // The user's connection speed (bits per second) lets the pipeline pick a stream that fits.
    std::string bandwidth;
    // Passed to the property through a variable argument list, where the type must match its
    // 64-bit width exactly.
    guint64 kbps = 0;
    if (platform::RegGetString(HKEY_CURRENT_USER, kPreferenceKey, "Bandwidth", bandwidth)) {
      unsigned long long bps = 0;
      const auto r = std::from_chars(bandwidth.data(), bandwidth.data() + bandwidth.size(), bps);
      // The whole text must be a number: "128000" gives 128, while "128000 bps" or an empty text
      // leaves 0, which playbin takes as unknown.
      if (r.ec == std::errc() && r.ptr == bandwidth.data() + bandwidth.size()) kbps = bps / 1000;
    }
    if (m_impl->playbin) g_object_set(m_impl->playbin, "connection-speed", kbps, nullptr);
  }
  m_impl->ResetStatistics();
  // Reported after cmd is released, as with the other sink calls.
  if (!made) {
    m_impl->ReportError(STREAM_SEVERITY_ERROR, STREAM_E_GENERAL, "The stream player cannot be made");
    return STREAM_E_GENERAL;
  }
  if (!ok) {
    m_impl->ReportError(STREAM_SEVERITY_ERROR, STREAM_E_BAD_ADDRESS, "Not a stream address: " + text);
    return STREAM_E_BAD_ADDRESS;
  }
  return S_OK;
}

std::uint64_t StreamEngine::ConnectionSpeedKbps() const {
  guint64 kbps = 0;
  if (m_impl->playbin) g_object_get(m_impl->playbin, "connection-speed", &kbps, nullptr);
  return kbps;
}

// Starts the stream, or resumes it after Pause. S_OK means the pipeline accepted the request;
// whether the server answers is known later, through the sinks.
HRESULT StreamEngine::Begin() {
  std::string host;
  bool fresh;
  {
    std::lock_guard<std::mutex> g(m_impl->cmd);
    if (m_impl->url.empty()) return E_FAIL;
    // No target means a new start. From a pause, the run number, the statistics and the used login
    // attempt stay as they are.
    fresh = m_impl->target == Impl::Target::None;
    if (fresh) {
      Address a;
      ParseAddress(m_impl->url, a);
      host = a.host;
    }
  }
  if (fresh) {
    std::lock_guard<std::mutex> g(m_impl->sinkMutex);
    // Told before the pipeline is set going, and between the two cmd blocks so that cmd is free
    // during the call.
    if (m_impl->advise) m_impl->advise->OnContacting(host.c_str());
  }
  std::lock_guard<std::mutex> g(m_impl->cmd);
  if (fresh) {
    m_impl->began = m_impl->opened = m_impl->authTried = m_impl->bufferingPaused = false;
    // A new number for the new run, and figures that start from nothing.
    ++m_impl->run;
    m_impl->ResetStatistics();
  }
  m_impl->target = Impl::Target::Playing;
  m_impl->done = false;
  // The bus carries the reason of a refusal to the error sink.
  return m_impl->ApplyState() ? S_OK : E_FAIL;
}

// Ends the run at once, whatever its state. OnStop is sent even if nothing was playing, but
// OnPresentationClosed only if the stream had opened.
HRESULT StreamEngine::Stop() {
  bool wasOpen;
  {
    std::lock_guard<std::mutex> g(m_impl->cmd);
    if (m_impl->playbin) gst_element_set_state(m_impl->playbin, GST_STATE_NULL);
    ++m_impl->run;
    // Has to be read before opened is cleared below.
    wasOpen = m_impl->opened;
    m_impl->target = Impl::Target::None;
    m_impl->done = true;
    m_impl->opened = m_impl->began = m_impl->bufferingPaused = false;
  }
  std::lock_guard<std::mutex> g(m_impl->sinkMutex);
  if (m_impl->advise) {
    m_impl->advise->OnStop();
    if (wasOpen) m_impl->advise->OnPresentationClosed();
  }
  return S_OK;
}

HRESULT StreamEngine::Pause() {
  std::uint32_t at;
  {
    std::lock_guard<std::mutex> g(m_impl->cmd);
    if (m_impl->target == Impl::Target::None) return E_FAIL;
    m_impl->target = Impl::Target::Paused;
    // The user's pause replaces one made for buffering, so a later Begin is not held back by an
    // old fill level.
    m_impl->bufferingPaused = false;
    if (!m_impl->ApplyState()) return E_FAIL;
    at = m_impl->PositionMs();
  }
  std::lock_guard<std::mutex> g(m_impl->sinkMutex);
  if (m_impl->advise) m_impl->advise->OnPause(at);
  return S_OK;
}

HRESULT StreamEngine::Seek(std::uint32_t ms) {
  std::unique_lock<std::mutex> l(m_impl->cmd);
  // An endless stream has no positions to go to, and before opening there is nothing to seek in.
  if (m_impl->target == Impl::Target::None || !m_impl->opened || m_impl->live) return E_FAIL;
  const std::uint32_t old = m_impl->PositionMs();
  // cmd is released for the sink call and taken again for the seek itself.
  l.unlock();
  {
    std::lock_guard<std::mutex> g(m_impl->sinkMutex);
    if (m_impl->advise) m_impl->advise->OnPreSeek(old, ms);
  }
  l.lock();
  // The time is widened to 64 bits before scaling: 5000 ms are 5,000,000,000 ns, more than 32 bits
  // hold.
  const bool ok = gst_element_seek_simple(m_impl->playbin, GST_FORMAT_TIME,
                                          static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                          static_cast<gint64>(ms) * GST_MSECOND);
  // A flushing seek ends later than the call does; waiting here, for at most 10 seconds, lets the
  // pipeline settle before OnPostSeek. cmd stays held, so other commands wait too.
  if (ok) gst_element_get_state(m_impl->playbin, nullptr, nullptr, kStateTimeout);
  l.unlock();
  std::lock_guard<std::mutex> g(m_impl->sinkMutex);
  // Sent after a failed seek as well, so each OnPreSeek has its counterpart while the sink stays
  // set.
  if (m_impl->advise) m_impl->advise->OnPostSeek(old, ms);
  return ok ? S_OK : E_FAIL;
}

BOOL StreamEngine::IsDone() { return m_impl->done ? TRUE : FALSE; }
BOOL StreamEngine::IsLive() { return m_impl->live ? TRUE : FALSE; }
std::uint32_t StreamEngine::GetCurrentPlayTime() { return m_impl->PositionMs(); }

std::string StreamEngine::StatisticsKey() const { return m_impl->statKey; }

// name is StatisticsKey, a dot and the name of the figure. Another engine's key, an unknown figure
// or a value not known yet gives false and leaves value untouched.
bool StreamEngine::GetStatistic(const std::string& name, long* value) const {
  if (!value) return false;
  const std::string prefix = m_impl->statKey + ".";
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string leaf = name.substr(prefix.size());
  std::lock_guard<std::mutex> g(m_impl->statMutex);
  long v = -1;
  if (leaf == STREAM_STAT_CURRENT_BANDWIDTH) v = m_impl->tagBitrate;
  else if (leaf == STREAM_STAT_AVERAGE_BANDWIDTH && m_impl->bitrateCount > 0)
    v = static_cast<long>(m_impl->bitrateSum / static_cast<double>(m_impl->bitrateCount));
  else if (leaf == STREAM_STAT_CHANNELS) v = m_impl->channels;
  if (v < 0) return false;
  *value = v;
  return true;
}

// A code outside the engine's own gives an empty text.
std::string StreamEngine::ErrorText(HRESULT code) {
  switch (code) {
    case STREAM_E_BAD_ADDRESS: return "The address is not a stream address";
    case STREAM_E_CONNECT: return "The server cannot be reached";
    case STREAM_E_NOT_FOUND: return "The server does not have this stream";
    case STREAM_E_FORMAT: return "The stream cannot be decoded";
    case STREAM_E_CONNECTION_LOST: return "The connection to the server was lost";
    case STREAM_E_SOUND_DEVICE: return "The sound device cannot be opened";
    case STREAM_E_GENERAL: return "The stream cannot be played";
    case STREAM_E_NOT_AUTHORIZED: return "The stream needs a login";
    default: return {};
  }
}

HRESULT StreamEngine::GetPreference(const char* name, std::string& value) {
  // Cleared first, so the caller does not see an old value after a bad name.
  value.clear();
  if (!name || !*name) return E_INVALIDARG;
  return platform::RegGetString(HKEY_CURRENT_USER, kPreferenceKey, name, value) ? S_OK : E_FAIL;
}

HRESULT StreamEngine::SetPreference(const char* name, const char* value) {
  if (!name || !*name || !value) return E_INVALIDARG;
  return platform::RegSetString(HKEY_CURRENT_USER, kPreferenceKey, name, value) ? S_OK : E_FAIL;
}

// Asks for names from 0 upwards until one comes back empty, opening the key each time.
int StreamEngine::PreferenceCount() {
  int n = 0;
  while (!PreferenceName(n).empty()) ++n;
  return n;
}

std::string StreamEngine::PreferenceName(int index) {
  if (index < 0) return {};
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kPreferenceKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char name[1024];
  // Goes in as the size of the buffer and comes back as the length of the name, which the returned
  // string uses.
  DWORD size = sizeof name;
  const LONG r = RegEnumValue(key, static_cast<DWORD>(index), name, &size, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return r == ERROR_SUCCESS ? std::string(name, size) : std::string();
}

HRESULT StreamEngine::StartAutoConfig(StreamAutoConfigSink* sink, const char* pnmTestUrls, const char* rtspTestUrls) {
  // An earlier run must be over first: assigning to a std::thread that is still joinable ends the
  // program.
  m_impl->AbortAutoConfigRun();
  std::vector<Address> servers = SplitTestList(pnmTestUrls);
  for (Address& a : SplitTestList(rtspTestUrls)) servers.push_back(a);
  Impl* impl = m_impl.get();
  // The thread works on its own copy of the server list and on a plain pointer to Impl, whose
  // destructor joins it. sink must stay valid until the run has ended or AbortAutoConfig has
  // returned.
  impl->autoConfig = std::thread([impl, sink, servers] {
    auto call = [impl](auto&& f) {
      std::lock_guard<std::mutex> g(impl->sinkMutex);
      f();
    };
    if (sink) call([&] { sink->OnBegin(); });
    const auto total = static_cast<std::uint32_t>(servers.size());
    std::uint32_t tried = 0, reached = 0;
    for (const Address& a : servers) {
      if (impl->autoAbort) return;
      if (ProbeServer(a, impl->autoAbort)) ++reached;
      ++tried;
      // Tested again after the probe, which abort may have cut short; an aborted run ends without
      // OnDone.
      if (impl->autoAbort) return;
      // With three servers the percentages are 33, 66 and 100. An empty list does not enter the
      // loop, so total is not zero here.
      if (sink) call([&] { sink->OnProgress(tried * 100 / total, tried, total); });
    }
    // One server that answers is enough for S_OK; an empty list gives E_FAIL.
    if (sink && !impl->autoAbort) call([&] { sink->OnDone(reached > 0 ? S_OK : E_FAIL, reached, total, 0); });
  });
  return S_OK;
}

// Returns after the thread has ended, so no sink call of that run follows.
HRESULT StreamEngine::AbortAutoConfig() {
  m_impl->AbortAutoConfigRun();
  return S_OK;
}

// Kept for the callers' shape: this engine has nothing further to configure.
HRESULT StreamEngine::AutoConfigOp5() { return S_OK; }
HRESULT StreamEngine::AutoConfigOp6() { return S_OK; }
