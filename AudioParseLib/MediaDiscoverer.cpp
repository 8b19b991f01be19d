/*
 * Asks GStreamer's discoverer whether a file holds playable audio and how long it runs. The path
 * is turned into a URI and examined while the caller waits; success needs both an OK result and at
 * least one audio stream.
 */
#include "AudioParseLib/MediaDiscoverer.h"

#include "platform/media/GstSupport.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

namespace {

constexpr GstClockTime kDiscoverTimeout = 5 * GST_SECOND;

}  // namespace

bool DiscoverMedia(const char* fileName, double* seconds) {
  if (fileName == nullptr)
    return false;
  if (!platform::StartGStreamer()) return false;
  GError* error = nullptr;
  gchar* uri = gst_filename_to_uri(fileName, &error);
  if (uri == nullptr) {
    g_clear_error(&error);
    return false;
  }
  bool ok = false;
  GstDiscoverer* discoverer = gst_discoverer_new(kDiscoverTimeout, &error);
  if (discoverer != nullptr) {
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &error);
    if (info != nullptr) {
      GList* audio = gst_discoverer_info_get_audio_streams(info);
      ok = gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK && audio != nullptr;
      gst_discoverer_stream_info_list_free(audio);
      // The caller's value stays untouched on failure; an unknown duration is reported as 0.
      if (ok && seconds != nullptr) {
        GstClockTime d = gst_discoverer_info_get_duration(info);
        *seconds = GST_CLOCK_TIME_IS_VALID(d) ? static_cast<double>(d) / GST_SECOND : 0;
      }
      g_object_unref(info);
    }
    g_object_unref(discoverer);
  }
  // Does nothing when no error was set, so every path can share it.
  g_clear_error(&error);
  g_free(uri);
  return ok;
}
