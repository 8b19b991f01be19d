/*
 * Plays one audio file at a time by moving a GStreamer playbin between states. Create builds the
 * playbin with its sink and bus, RenderFile loads a file and leaves it paused, and Run, Pause and
 * Stop then change the state. GetEvent takes the end of the file or an error from the bus. State
 * changes and seeks share one mutex; queries and event waits do not take it, so a caller blocked
 * in GetEvent does not hold up Stop.
 */
#include "platform/media/MediaGraph.h"

#include "platform/media/GstSupport.h"

#include <gst/gst.h>

#include <mutex>

struct MediaGraph::Impl {
  GstElement* playbin = nullptr;
  GstBus* bus = nullptr;
  std::mutex mutex;  // serialises state changes and seeks from several workers
  ~Impl() {
    // GStreamer requires an element to be in the NULL state before its last reference goes.
    if (playbin) gst_element_set_state(playbin, GST_STATE_NULL);
    if (bus) gst_object_unref(bus);
    if (playbin) gst_object_unref(playbin);
  }
};

namespace {
// The wait happens with the mutex held, so Run, Pause or Stop from another thread can block this
// long.
constexpr GstClockTime kPrerollTimeout = 10 * GST_SECOND;
}  // namespace

MediaGraph::MediaGraph(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
MediaGraph::~MediaGraph() = default;

HRESULT MediaGraph::Create(std::unique_ptr<MediaGraph>& graph) {
  if (!platform::StartGStreamer()) return E_FAIL;
  auto impl = std::make_unique<Impl>();
  impl->playbin = gst_element_factory_make("playbin", nullptr);
  if (!impl->playbin) return E_FAIL;
  // The factory returns a floating reference; sinking it makes it ours, to match the unref in
  // ~Impl.
  gst_object_ref_sink(impl->playbin);
  // Audio only: no video window, no subtitles.
  g_object_set(impl->playbin, "flags", 0x2 /* audio */, nullptr);
  // The playbin takes over the floating sink, so it is not released here. Without one, playbin
  // chooses its own output.
  if (GstElement* sink = platform::MakeAudioSink()) g_object_set(impl->playbin, "audio-sink", sink, nullptr);
  impl->bus = gst_element_get_bus(impl->playbin);
  graph.reset(new MediaGraph(std::move(impl)));
  return S_OK;
}

HRESULT MediaGraph::RenderFile(const std::string& path) {
  std::lock_guard<std::mutex> g(m_impl->mutex);
  GError* error = nullptr;
  gchar* uri = gst_filename_to_uri(path.c_str(), &error);
  if (!uri) {
    if (error) g_error_free(error);
    return E_FAIL;
  }
  gst_element_set_state(m_impl->playbin, GST_STATE_NULL);
  // Flushing drops messages still queued from the previous file, so that its end or error is not
  // reported for the new one. Switching it off again lets the bus accept messages.
  gst_bus_set_flushing(m_impl->bus, TRUE);
  gst_bus_set_flushing(m_impl->bus, FALSE);
  g_object_set(m_impl->playbin, "uri", uri, nullptr);
  g_free(uri);
  // Rendering succeeds once the graph has prerolled: the file is read and decodable.
  if (gst_element_set_state(m_impl->playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
      gst_element_get_state(m_impl->playbin, nullptr, nullptr, kPrerollTimeout) != GST_STATE_CHANGE_SUCCESS) {
    gst_element_set_state(m_impl->playbin, GST_STATE_NULL);
    return E_FAIL;
  }
  // A file without any audio stream renders nothing playable.
  gint audioStreams = 0;
  // The stream count is known only after preroll, so this check cannot come earlier.
  g_object_get(m_impl->playbin, "n-audio", &audioStreams, nullptr);
  if (audioStreams <= 0) {
    gst_element_set_state(m_impl->playbin, GST_STATE_NULL);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT MediaGraph::Run() {
  std::lock_guard<std::mutex> g(m_impl->mutex);
  return gst_element_set_state(m_impl->playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ? E_FAIL : S_OK;
}

HRESULT MediaGraph::Pause() {
  std::lock_guard<std::mutex> g(m_impl->mutex);
  return gst_element_set_state(m_impl->playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ? E_FAIL : S_OK;
}

HRESULT MediaGraph::Stop() {
  std::lock_guard<std::mutex> g(m_impl->mutex);
  // READY, unlike PAUSED, gives up the position but keeps the uri, so a later Run plays the same
  // file from its start.
  return gst_element_set_state(m_impl->playbin, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE ? E_FAIL : S_OK;
}

HRESULT MediaGraph::GetState(long timeoutMs, int* state) {
  if (!state) return E_POINTER;
  *state = 0;
  GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
  // A negative timeout waits without limit, 0 only polls, and 250 becomes 250,000,000 ns.
  const GstStateChangeReturn r = gst_element_get_state(
      m_impl->playbin, &current, &pending, timeoutMs < 0 ? GST_CLOCK_TIME_NONE : timeoutMs * GST_MSECOND);
  if (r == GST_STATE_CHANGE_FAILURE) return E_FAIL;
  // If the wait runs out while the graph goes from PAUSED to PLAYING, the result is ASYNC with
  // PLAYING pending, and the caller sees MEDIA_STATE_RUNNING.
  const GstState s = (r == GST_STATE_CHANGE_ASYNC && pending != GST_STATE_VOID_PENDING) ? pending : current;
  switch (s) {
    case GST_STATE_PLAYING: *state = MEDIA_STATE_RUNNING; break;
    case GST_STATE_PAUSED: *state = MEDIA_STATE_PAUSED; break;
    default: *state = MEDIA_STATE_STOPPED; break;
  }
  return S_OK;
}

HRESULT MediaGraph::GetDuration(double* seconds) {
  if (!seconds) return E_POINTER;
  *seconds = 0;
  gint64 ns = 0;
  // Fails while the length is unknown, which leaves the caller with 0 seconds.
  if (!gst_element_query_duration(m_impl->playbin, GST_FORMAT_TIME, &ns) || ns < 0) return E_FAIL;
  *seconds = static_cast<double>(ns) / GST_SECOND;
  return S_OK;
}

HRESULT MediaGraph::GetCurrentPosition(double* seconds) {
  if (!seconds) return E_POINTER;
  *seconds = 0;
  gint64 ns = 0;
  if (!gst_element_query_position(m_impl->playbin, GST_FORMAT_TIME, &ns) || ns < 0) return E_FAIL;
  *seconds = static_cast<double>(ns) / GST_SECOND;
  return S_OK;
}

HRESULT MediaGraph::PutCurrentPosition(double seconds) {
  if (seconds < 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(m_impl->mutex);
  // GStreamer counts in nanoseconds: 2.5 seconds becomes 2,500,000,000.
  const gint64 ns = static_cast<gint64>(seconds * GST_SECOND);
  // FLUSH discards data already queued, so the jump takes effect at once; ACCURATE asks for the
  // exact time instead of a nearby point that is quicker to reach.
  if (!gst_element_seek_simple(m_impl->playbin, GST_FORMAT_TIME,
                               static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), ns))
    return E_FAIL;
  // The seek is done once the graph has prerolled again at the new place.
  gst_element_get_state(m_impl->playbin, nullptr, nullptr, kPrerollTimeout);
  return S_OK;
}

HRESULT MediaGraph::GetEvent(long* code, LPARAM* param1, LPARAM* param2, long timeoutMs) {
  if (!code) return E_POINTER;
  *code = 0;
  if (param1) *param1 = 0;
  if (param2) *param2 = 0;
  // Messages of other types that arrive ahead of a match are discarded by this call.
  GstMessage* msg = gst_bus_timed_pop_filtered(m_impl->bus, timeoutMs < 0 ? GST_CLOCK_TIME_NONE : timeoutMs * GST_MSECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (!msg) return E_ABORT;
  if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS) {
    *code = EC_COMPLETE;
  } else {
    *code = EC_ERRORABORT;
    if (param1) *param1 = E_FAIL;
  }
  gst_message_unref(msg);
  return S_OK;
}
