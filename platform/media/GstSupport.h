// What every GStreamer player of ours shares: starting the framework once per process, and
// the audio sink a player plays through.
#pragma once

typedef struct _GstElement GstElement;

namespace platform {

// Starts GStreamer on first use; false when it cannot be started.
bool StartGStreamer();

// A new, floating audio sink: the system's output, or a clocked sink that keeps real time
// while the virtual sound card is installed. Null when the element cannot be made.
GstElement* MakeAudioSink();

}  // namespace platform
