/*
 * Starts GStreamer and makes the audio sink; the start has to come first.
 */
#include "platform/media/GstSupport.h"

#include "platform/media/WaveDevice.h"

#include <gst/gst.h>

#include <mutex>

namespace platform {

bool StartGStreamer() {
  static std::once_flag once;
  static bool ok = false;
  // Concurrent first callers wait for this single attempt, and a failure is remembered, not
  // retried.
  std::call_once(once, [] { ok = gst_init_check(nullptr, nullptr, nullptr); });
  return ok;
}

GstElement* MakeAudioSink() {
  if (!VirtualSoundCard::Installed()) return gst_element_factory_make("autoaudiosink", nullptr);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  // By default fakesink ignores the clock and would consume a file at once.
  if (sink) g_object_set(sink, "sync", TRUE, nullptr);
  return sink;
}

}  // namespace platform
