// audiotool SOURCE TARGET [--seek MS] [--pause-at MS --resume-after MS]
//
// Runs one audio graph from a source string to a target, printing the graph's events.
// SOURCE is an engine source string ("wav,FILE", "mp3,FILE", "dsa,FILE", "rec,DEV,RATE,BITS,CH,SEC").
// TARGET is "out" (the sound device), "virtual[:SPEED]" (the virtual sound card), or an
// engine target string ("wav,FILE", "mp3,QUALITY,BITRATE,VBR,FILE").
#include "VidirIzo/AudioGraphPCA.h"
#include "VidirIzo/AudioGraphRunner.h"
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/DirectShowPlayer.h"
#include "VidirIzo/SoundOut.h"
#include "platform/media/WaveDevice.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {
// Returns 2 so that callers can end with return Usage(), and a script can tell bad arguments from
// a run that failed, which ends 1.
int Usage() {
  std::fprintf(stderr,
               "usage: audiotool SOURCE TARGET [--seek MS] [--pause-at MS --resume-after MS]\n"
               "  SOURCE  wav,FILE | mp3,FILE | dsa,FILE | rec,DEVICE,RATE,BITS,CHANNELS,SECONDS\n"
               "  TARGET  out | virtual[:SPEED] | wav,FILE | mp3,QUALITY,BITRATE,VBR,FILE\n");
  return 2;
}

// The whole text has to be a number: from_chars stops at the first character it can't use, so
// "12x" leaves r.ptr before end and is refused. "-5" parses but fails the last test.
bool ParseMs(const char* text, long& ms) {
  const char* end = text + std::strlen(text);
  auto r = std::from_chars(text, end, ms);
  return r.ec == std::errc() && r.ptr == end && ms >= 0;
}

std::string Seconds(double s) { return std::to_string(static_cast<long long>(s * 1000)) + " ms"; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string source = argv[1];
  const std::string target = argv[2];
  // ParseMs accepts no negative number, so -1 can only mean that the option was not given, and
  // --seek 0 is still a real request.
  long seekMs = -1, pauseAtMs = -1, resumeAfterMs = 0;
  for (int i = 3; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    // The extra step passes over the value. An option without a value, or with a bad one, falls
    // through to Usage.
    if (!std::strcmp(argv[i], "--seek") && hasValue && ParseMs(argv[i + 1], seekMs)) ++i;
    else if (!std::strcmp(argv[i], "--pause-at") && hasValue && ParseMs(argv[i + 1], pauseAtMs)) ++i;
    else if (!std::strcmp(argv[i], "--resume-after") && hasValue && ParseMs(argv[i + 1], resumeAfterMs)) ++i;
    else return Usage();
  }

  std::shared_ptr<VirtualSoundCard> card;
  const bool toDevice = target == "out" || target.rfind("virtual", 0) == 0;
  if (target.rfind("virtual", 0) == 0) {
    double speed = 1.0;
    // In "virtual:2.5" the colon is at index 7 and the number starts at 8. When no number can be
    // read there, speed keeps its 1.0.
    if (target.size() > 8 && target[7] == ':') std::from_chars(target.data() + 8, target.data() + target.size(), speed);
    card = std::make_shared<VirtualSoundCard>(speed);
    // The card is put in place before any graph or sound output is created. The local pointer is
    // kept too, since the byte count is read from it at the end.
    VirtualSoundCard::Install(card);
  }

  IAudioGraph* graph = nullptr;
  const auto fields = SplitAudioString(source);
  if (IsAudioKind(fields, "dsa")) {
    if (!toDevice) {
      std::fprintf(stderr, "audiotool: a dsa source plays only to the sound device\n");
      return 2;
    }
    graph = CAudioGraphDSA::Create(source);
  } else {
    IAudioProducer* producer = CreateAudioProducer(source);
    if (!producer) {
      std::fprintf(stderr, "audiotool: cannot open source %s\n", source.c_str());
      return 1;
    }
    // A file target is created for the format the producer delivers, so the producer has to come
    // first.
    WAVEFORMATEX format{};
    producer->GetFormat(&format);
    IAudioConsumer* consumer = toDevice ? CSoundOut::Create() : CreateAudioConsumer(target, format);
    if (!consumer) {
      std::fprintf(stderr, "audiotool: cannot open target %s\n", target.c_str());
      producer->Release();
      return 1;
    }
    graph = CAudioGraphPCA::Create(producer, consumer);
    // Both references held here are given up whether or not Create made a graph, so neither
    // pointer may be used from here on.
    producer->Release();
    consumer->Release();
  }
  if (!graph) {
    std::fprintf(stderr, "audiotool: cannot build the graph (source or sound device unavailable)\n");
    return 1;
  }
  std::printf("length %s\n", Seconds(graph->GetLength()).c_str());
  std::fflush(stdout);

  int result = 0;
  {
    // The inner block ends the runner before the graph it works on is released below.
    AudioGraphRunner runner(graph, 10, [](const std::string& event, double value) {
      if (event == "progress") std::printf("progress %d s\n", static_cast<int>(value));
      else if (event == "aborted") std::printf("aborted\n");
      else std::printf("%s at %s\n", event.c_str(), Seconds(value).c_str());
      // Output to a pipe is buffered in blocks, so without the flush a reading script would get
      // the events late.
      std::fflush(stdout);
    }, !toDevice);
    if (seekMs >= 0) {
      const HRESULT r = runner.Seek(seekMs / 1000.0);
      std::printf("seek %s: %s\n", Seconds(seekMs / 1000.0).c_str(), SUCCEEDED(r) ? "ok" : "failed");
      if (FAILED(r)) runner.Play();
    }
    if (pauseAtMs >= 0) {
      runner.PauseAt(pauseAtMs / 1000.0);
      runner.WaitPosition(pauseAtMs / 1000.0, 24 * 3600 * 1000);
      // Anything but S_OK, even another success code, skips the pause and resume, and the run goes
      // on to WaitEnd.
      if (runner.Pause() == S_OK) {
        std::printf("paused at %s\n", Seconds(graph->GetPosition()).c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(resumeAfterMs));
        // Where the pause held it, taken before the graph goes on.
        const double held = graph->GetPosition();
        runner.Play();
        std::printf("resumed at %s\n", Seconds(held).c_str());
      }
    }
    runner.WaitEnd(24 * 3600 * 1000);
    if (FAILED(runner.Error())) result = 1;
  }
  // Read before Release, after which graph must not be touched.
  const int state = graph->GetState();
  graph->Release();
  if (card) std::printf("virtual card played %zu bytes\n", card->Played().size());
  std::printf("%s\n", result == 0 && state != AGS_UNKNOWN ? "done" : "failed");
  return result == 0 && state != AGS_UNKNOWN ? 0 : 1;
}
