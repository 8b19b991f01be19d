// The engine's pump workers and command worker, and the play, queue, seek, scan and rip logic
// they and the synchronous stop operations run.
#include "VidirIzo/AudioComposer.h"

#include "StrUtil.h"
#include "VidirIzo/AudioGraphPCA.h"
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/AudioTrace.h"
#include "VidirIzo/CDAudioGraphACD.h"
#include "VidirIzo/DirectShowPlayer.h"
#include "VidirIzo/DriveTest.h"
#include "platform/core/Window.h"

#include <chrono>
#include <thread>

namespace {

constexpr int kPeriodMs = 50;
// A rip or conversion pumps on while its graph has work, up to this much at a time, then
// lets hold and stop requests in.
constexpr auto kSlice = std::chrono::milliseconds(20);
// A sleep of 0 makes PumpWorkerMain yield and step again instead of napping.
constexpr int kAgainMs = 0;
// Both workers of a pair are held before their graph is taken away, so neither is in the middle of
// a pump on it.
constexpr int kPlayPair = LOCK_PLAYPROD | LOCK_PLAYCONS;
constexpr int kRipPair = LOCK_RIPPROD | LOCK_RIPCONS;

// A graph reference that the scope gives back.
class GraphRef {
 public:
  // Takes over the reference that TakeGraph returned and adds none of its own. Null is allowed and
  // tests false.
  explicit GraphRef(IAudioGraph* graph) : m_graph(graph) {}
  ~GraphRef() {
    if (m_graph) m_graph->Release();
  }
  // A copy would give the same reference back twice.
  GraphRef(const GraphRef&) = delete;
  GraphRef& operator=(const GraphRef&) = delete;
  IAudioGraph* operator->() const { return m_graph; }
  IAudioGraph* get() const { return m_graph; }
  explicit operator bool() const { return m_graph != nullptr; }

 private:
  IAudioGraph* m_graph;
};

// Borrows the graph: the caller keeps its reference. Null gives an empty string.
std::string SourceOf(IAudioGraph* graph) {
  std::string source;
  if (graph) graph->GetSource(source);
  return source;
}

}  // namespace

// A graph whose producer failed stays paused until it is replaced or stopped; it is not
// pumped again, so that one failure is reported once. The reference keeps its address unique.
void CAudioComposer::RememberFailed(IAudioGraph*& failed, IAudioGraph* graph) {
  // The producers call this after each failure; the same graph again must not gain a second
  // reference.
  if (failed == graph) return;
  if (failed) failed->Release();
  failed = graph;
  failed->AddRef();
}

void CAudioComposer::ForgetFailed(IAudioGraph*& failed, IAudioGraph* current) {
  // Run at the start of each producer step. The mark goes as soon as another graph, or none, is
  // current, and a new graph is then pumped normally.
  if (failed && failed != current) {
    failed->Release();
    failed = nullptr;
  }
}

// --- Worker loops -------------------------------------------------------------------------

void CAudioComposer::PumpWorkerMain(ComposerWorker& worker, Step step) {
  int sleepMs = kPeriodMs;
  while (!worker.thread.stopRequested()) {
    if (sleepMs > 0)
      worker.Nap(sleepMs);
    else
      std::this_thread::yield();
    // Reset before the tests below, so that a round skipped because of a hold or a missed lock
    // naps for the full period instead of spinning on a 0 left by the last step.
    sleepMs = kPeriodMs;
    if (worker.thread.stopRequested()) break;
    if (worker.hold != PUMP_RUN) continue;
    // The lock covers a single step and is given back between steps, which is where a stop or a
    // command can get in.
    if (FAILED(worker.lock.Lock(__FILE__, __LINE__, 1000, &worker.thread))) continue;
    sleepMs = (this->*step)(worker);
    worker.lock.Unlock();
  }
}

int CAudioComposer::PlayProducerStep(ComposerWorker& worker) {
  HRESULT result = S_OK;
  // Stays true when the current graph is absent, failed or has enough data. The queued graph is
  // fed only then, so reading ahead does not starve what is being heard.
  bool feedQueued = true;
  {
    GraphRef play(TakeGraph(m_pPlayGraph));
    ForgetFailed(m_playFailed, play.get());
    if (play && play.get() != m_playFailed) {
      if (m_scanStep != 0.0) {
        // While this is set RipProducerStep does not read, which gives playback the first claim on
        // the data source. It is cleared below once neither graph needs data.
        m_playProdBusy = 1;
        const DWORD now = GetTickCount();
        // More than 250 ms must lie between the end of one scan jump and the start of the next.
        // The time is taken again after PumpScan, so a slow seek does not eat up the pause.
        if (now - m_dwScanTime > 250) {
          AudioTrace("Calling PumpScan()\n");
          PumpScan(&worker.hold);
          m_dwScanTime = GetTickCount();
          AudioTrace("Returned from PumpScan(), m_dwScanTime = %d\n", static_cast<int>(m_dwScanTime));
        }
        feedQueued = false;
      } else {
        int wants = 0;
        if (FAILED(play->WantsInput(&wants))) {
          play->Pause();
          RememberFailed(m_playFailed, play.get());
          AudioTrace("PLAYBACK_ABORTED\n");
          Notify(PLAYBACK_ABORTED, 0);
        } else if (wants) {
          m_playProdBusy = 1;
          result = play->PumpIn(&worker.hold, 0, 0);
          if (FAILED(result)) {
            play->Pause();
            RememberFailed(m_playFailed, play.get());
            // This code is taken to mean that the disc is gone, which is reported as a media
            // change; other failures abort the playback.
            if (result == E_ACCESSDENIED) {
              DiscVanished(
                  "CAudioComposer::ThreadPlayProdThrd: Disc ejected while playing, sending MEDIA_CHANGE - NO_DISC_IN_PLAYER\n");
            } else {
              AudioTrace("CAudioComposer::ThreadPlayProdThrd: Unable to read media, sending PLAYBACK_ABORTED\n");
              Notify(PLAYBACK_ABORTED, 0);
            }
          }
          feedQueued = false;
        }
      }
    }
  }

  if (feedQueued) {
    GraphRef next(TakeGraph(m_pNextPlayGraph));
    if (next) {
      int wants = 0;
      if (FAILED(next->WantsInput(&wants))) {
        GraphRef play(TakeGraph(m_pPlayGraph));
        if (play) play->Pause();
        AudioTrace("PLAYBACK_ABORTED\n");
        Notify(PLAYBACK_ABORTED, 0);
      } else if (wants) {
        m_playProdBusy = 1;
        next->PumpIn(&worker.hold, 0, 1);
      } else {
        m_playProdBusy = 0;
      }
    } else {
      m_playProdBusy = 0;
    }
  }

  PromoteQueued();

  // Asks the owner for the next source within the last 10 s of this one.
  GraphRef play(TakeGraph(m_pPlayGraph));
  GraphRef next(TakeGraph(m_pNextPlayGraph));
  // With a length of 180 s this holds from just past 170 s; a source shorter than 10 s qualifies
  // from its start. A scan or an already queued source rules it out.
  if (SUCCEEDED(result) && play && !next && m_scanStep == 0.0 && play->GetPosition() > play->GetLength() - 10.0) {
    // Armed means the owner has not been asked yet for this ending. Asking disarms it, and it is
    // armed again once the condition above fails, for example when a source has been queued.
    if (m_queueNextArmed == 1) {
      if (m_queueNextCount++ < 50) {
        AudioTrace("Asking for QUEUE_NEXT\n");
        Notify(PLAYBACK_QUEUE_NEXT, 0);
        m_queueNextArmed = 0;
      } else {
        m_queueNextCount = 0;
      }
    }
  } else {
    m_queueNextArmed = 1;
  }
  return kPeriodMs;
}

int CAudioComposer::PlayConsumerStep(ComposerWorker& worker) {
  GraphRef play(TakeGraph(m_pPlayGraph));
  if (play && play->GetState() == AGS_PLAYING) PostPlayProgress(static_cast<int>(play->GetPosition()));
  // During a scan PumpScan does the output itself on the producer's worker, so this worker keeps
  // its hands off both graphs.
  if (m_scanStep == 0.0) {
    if (play) play->PumpOut(&worker.hold, 0);
    GraphRef next(TakeGraph(m_pNextPlayGraph));
    if (next) next->PumpOut(&worker.hold, 1);
  }
  return kPeriodMs;
}

int CAudioComposer::RipProducerStep(ComposerWorker& worker) {
  GraphRef rip(TakeGraph(m_pRipGraph));
  ForgetFailed(m_ripFailed, rip.get());
  // Nothing to read without a graph, after a failure already reported, or while playback is
  // fetching data.
  if (!rip || rip.get() == m_ripFailed || m_playProdBusy) return kPeriodMs;
  const auto sliceEnd = std::chrono::steady_clock::now() + kSlice;
  for (;;) {
    int wants = 0;
    if (FAILED(rip->WantsInput(&wants)) || !wants) return kPeriodMs;
    HRESULT result = rip->PumpIn(&worker.hold, 0, 0);
    // Lets the consumer take the new data now instead of at the end of its nap.
    Worker(LOCK_RIPCONS).Wake();
    if (FAILED(result)) {
      rip->Pause();
      RememberFailed(m_ripFailed, rip.get());
      if (result == E_ACCESSDENIED) {
        DiscVanished("CAudioComposer::ThreadRipProdThrd: Disc ejected while ripping, sending MEDIA_CHANGE - NO_DISC_IN_PLAYER\n");
      } else {
        AudioTrace("CAudioComposer::ThreadRipProdThrd: Unable to read media, sending RIP_ABORTED\n");
        Notify(RIP_ABORTED, 0);
      }
      return kPeriodMs;
    }
    // A hold, a stop, waiting playback or the end of the 20 ms slice breaks off a graph that still
    // wants data.
    if (worker.hold != PUMP_RUN || worker.thread.stopRequested() || m_playProdBusy ||
        std::chrono::steady_clock::now() >= sliceEnd)
      break;
  }
  // Asks once more to choose the pause: a graph that still wants data is served again after a
  // yield, a full one after 50 ms.
  int wants = 0;
  return SUCCEEDED(rip->WantsInput(&wants)) && wants ? kAgainMs : kPeriodMs;
}

int CAudioComposer::RipConsumerStep(ComposerWorker& worker) {
  GraphRef rip(TakeGraph(m_pRipGraph));
  if (!rip) return kPeriodMs;
  const auto sliceEnd = std::chrono::steady_clock::now() + kSlice;
  for (;;) {
    // Each pump is one step of the worker as far as the events go: progress before it.
    if (rip->GetState() == AGS_PLAYING) PostRipProgress(static_cast<int>(rip->GetPosition()));
    // Only a value of exactly 1 means that output is due.
    if (rip->NeedsUpdate() != 1) break;
    rip->PumpOut(&worker.hold, 0);
    // Output makes room, so the producer need not sleep out its nap.
    Worker(LOCK_RIPPROD).Wake();
    if (worker.hold != PUMP_RUN || worker.thread.stopRequested() || std::chrono::steady_clock::now() >= sliceEnd)
      return rip->NeedsUpdate() == 1 ? kAgainMs : kPeriodMs;
  }
  if (!rip->IsActive()) Worker(LOCK_DRV).Wake();  // its end is reported at once
  return kPeriodMs;
}

int CAudioComposer::CommandStep(ComposerWorker& worker) {
  // Ended graphs are cleared away first, so that the command below meets the state after the end.
  // One command at most is run in a step.
  EndOfGraphs(worker);
  std::string line;
  if (NextCommand(line)) {
    ExecuteCommand(line);
    Worker(LOCK_RIPPROD).Wake();  // a new rip starts at once
  }
  return kPeriodMs;
}

void CAudioComposer::EndOfGraphs(ComposerWorker& worker) {
  {
    GraphRef play(TakeGraph(m_pPlayGraph));
    // IsActive is asked once without the lock, to keep the usual case cheap, and again with it.
    // The wait may last up to 5 s, and by then the graph may have been stopped, replaced or moved
    // back to a place where it is active.
    if (play && !play->IsActive() && SUCCEEDED(LockState(__FILE__, __LINE__, kPlayPair, 5000, &worker))) {
      if (!play->IsActive() && IsGraph(m_pPlayGraph, play.get())) {
        // Only a backward scan has a negative step and ends at the start; normal playback, with
        // step 0, and a forward scan end at the end.
        PostReached(play.get(), m_scanStep >= 0.0);
        // A queued graph stays to be promoted; one that was promoted already has ended too.
        if (IsGraph(m_pNextPlayGraph, play.get())) SetGraph(m_pNextPlayGraph, nullptr);
        SetGraph(m_pPlayGraph, nullptr);
        // Here, not at the producer's next step: the owner's Play of the queued source, sent
        // when it hears of the end, must find that source playing rather than start it again.
        PromoteQueued();
      }
      UnlockState(kPlayPair);
    }
  }
  GraphRef rip(TakeGraph(m_pRipGraph));
  // A writer that failed (the graph's output failed: it removed its file) ends the rip as
  // aborted at once, whatever the producer still adds; a stream whose consumer still has to
  // write its end is looked at again next time.
  auto outputFailed = [&] { return rip->GetState() == AGS_UNKNOWN; };
  // A graph that is inactive but still AGS_PLAYING with an update due has not ended: its consumer
  // has yet to write. Without that exception the last part of the output would be cut off.
  auto ended = [&] {
    return outputFailed() || (!rip->IsActive() && !(rip->GetState() == AGS_PLAYING && rip->NeedsUpdate() == 1));
  };
  if (rip && ended() && SUCCEEDED(LockState(__FILE__, __LINE__, kRipPair, 5000, &worker))) {
    if (IsGraph(m_pRipGraph, rip.get()) && ended()) {
      // The member is emptied before the event goes out, so an owner that reacts at once finds no
      // rip in progress. The local reference keeps the graph alive for the state test that
      // follows.
      SetGraph(m_pRipGraph, nullptr);
      if (outputFailed()) {
        AudioTrace("RIP_ABORTED\n");
        Notify(RIP_ABORTED, 0);
      } else {
        AudioTrace("RIP_FINISHED\n");
        Notify(RIP_FINISHED, 1);
      }
    }
    UnlockState(kRipPair);
  }
}

// --- Play logic ---------------------------------------------------------------------------

void CAudioComposer::PostReached(IAudioGraph* play, bool end) {
  // The position is sent ahead of the event: the full length for an end, 0 for a start, whatever
  // position was reported last.
  if (end) {
    PostPlayProgress(static_cast<int>(play->GetLength()));
    AudioTrace("PLAYBACK_REACHED_END\n");
    Notify(PLAYBACK_REACHED_END, 0);
  } else {
    PostPlayProgress(0);
    AudioTrace("PLAYBACK_REACHED_START\n");
    Notify(PLAYBACK_REACHED_START, 0);
  }
}

IAudioGraph* CAudioComposer::CreatePlayGraph(const std::string& source) {
  const auto fields = SplitAudioString(source);
  // A source needs its kind and at least one more field.
  if (fields.size() < 2) return nullptr;
  if (IsAudioKind(fields, "dsa")) return CAudioGraphDSA::Create(source);
  if (IsAudioKind(fields, "acd")) {
    // Analog playback and a rip exclude each other; IMM_RipSource makes the opposite check.
    GraphRef rip(TakeGraph(m_pRipGraph));
    if (rip) {
      AudioTrace("ERROR: Unable to play AnalogCD while ripping.\n");
      return nullptr;
    }
    return CAudioGraphACD::Create(source.c_str());
  }
  IAudioProducer* producer = CreateAudioProducer(source);
  if (!producer) return nullptr;
  producer->SetErrorCorrection(m_ripUsingECC);
  // Without a sound output no graph can be made, and the caller sees null. The producer reference
  // held here is given back in either case.
  IAudioGraph* graph = m_soundOut ? CAudioGraphPCA::Create(producer, m_soundOut) : nullptr;
  producer->Release();
  return graph;
}

HRESULT CAudioComposer::IMM_PlaySource(const std::string& source, int queue, double start) {
  if (queue) {
    m_queueNextCount = 0;
    AudioTrace("Queueing %s\n", source.c_str());
    // One source can be queued at a time. A promoted graph still occupies the place until its Play
    // arrives, so queueing is refused until then as well.
    if (GraphRef(TakeGraph(m_pNextPlayGraph))) return E_FAIL;
    IAudioGraph* graph = CreatePlayGraph(source);
    if (!graph) return E_FAIL;
    SetGraph(m_pNextPlayGraph, graph);
    return S_OK;
  }

  HRESULT result = S_OK;
  IAudioGraph* play = TakeGraph(m_pPlayGraph);
  // The comparison ignores case. A match keeps the open graph and moves within it instead of
  // opening the source again.
  if (play && StrCmpNoCase(SourceOf(play).c_str(), source.c_str()) == 0) {
    // Both members hold the same graph, so the queued source has already taken over by itself.
    // This Play only confirms it and frees the queue place.
    if (IsGraph(m_pNextPlayGraph, play)) {
      AudioTrace("Received Play message for the queued source.\n");
      SetGraph(m_pNextPlayGraph, nullptr);
      // A start from 0 to 0.5 s counts as the beginning, so the running sound is not broken: 0.3
      // leaves it alone, 2.0 seeks.
      if (start < 0.0 || start > 0.5) {
        AudioTrace("Play of queued material needs seek.\n");
        result = play->Seek(start, 0);
      }
    } else {
      SetGraph(m_pNextPlayGraph, nullptr);
      AudioTrace("Seeking within current source.\n");
      result = play->Seek(start, 0);
    }
  } else {
    if (play) play->Release();
    m_queueNextCount = 0;
    AudioTrace("Playing the new source.\n");
    AudioTrace("Playing %s\n", source.c_str());
    ReleasePlayGraphs();
    play = CreatePlayGraph(source);
    // The old graphs are already released, so a failure here leaves silence and is reported as an
    // abort.
    if (!play) {
      AudioTrace("PLAYBACK_ABORTED\n");
      Notify(PLAYBACK_ABORTED, 0);
      return E_FAIL;
    }
    // SetGraph takes over the reference from creation. This extra one covers the calls below and
    // is given back at the end, as is the one from TakeGraph on the other path.
    play->AddRef();
    SetGraph(m_pPlayGraph, play);
    if (start != 0.0) play->Seek(start, 0);
  }
  // Only a paused graph needs a push. One in AGS_STARTING begins by itself, as CAudioGraphDSA does
  // at its first PumpOut.
  if (SUCCEEDED(result) && play->GetState() == AGS_PAUSED) result = play->Play();
  play->Release();
  return result;
}

HRESULT CAudioComposer::IMM_PlaySeek(double seconds, int scanning) {
  GraphRef play(TakeGraph(m_pPlayGraph));
  if (!play) {
    AudioTrace("Call of PlaySeek with m_pPlayGraph == NULL.\n");
    return E_FAIL;
  }
  SetGraph(m_pNextPlayGraph, nullptr);
  if (SUCCEEDED(play->Seek(seconds, scanning))) return S_OK;
  // A refused seek is treated as running off the source, and the sign of the target tells which
  // way: -3.0 reports the start, a target past the length the end.
  PostReached(play.get(), seconds >= 0.0);
  if (m_scanStep != 0.0) {
    AudioTrace("Reached beginning or end of source while scanning. PAUSING THE SOURCE\n");
    // After a scan the graph stays, paused at the edge, and PlayScan can set it going again. A
    // plain seek past the edge ends the playback instead.
    play->Pause();
  } else {
    ReleasePlayGraphs();
  }
  return E_FAIL;
}

HRESULT CAudioComposer::PlayScan(double step, double factor) {
  GraphRef play(TakeGraph(m_pPlayGraph));
  if (play && play->GetState() == AGS_PAUSED) play->Play();
  SetGraph(m_pNextPlayGraph, nullptr);
  AudioTrace("Setting the scan values to %s,%s\n", FixedText(step).c_str(), FixedText(factor).c_str());
  // Stored before the step, because a nonzero step is what switches the producer to scanning, and
  // PumpScan then uses the factor.
  m_scanFactor = factor;
  m_scanStep = step;
  // The first jump is made here without waiting for the producer's next turn. A step of 0 ends the
  // scan, and normal pumping goes on from the current position.
  if (play && step != 0.0) return PumpScan(nullptr);
  return S_OK;
}

HRESULT CAudioComposer::PumpScan(PumpArg* hold) {
  GraphRef play(TakeGraph(m_pPlayGraph));
  if (!play) return E_FAIL;
  const double step = m_scanStep;
  const double from = play->GetPosition();
  const double target = from + step;
  // This jump uses the present step and the grown one is for the next. At 100 s with step 5 and
  // factor 1.5 it goes to 105 and stores 7.5; a step of 50 would grow to 75 and is cut to 60.
  // Backward steps are limited to -60 in the same way.
  double grown = step * m_scanFactor;
  if (grown > 60.0) grown = 60.0;
  if (grown < -60.0) grown = -60.0;
  m_scanStep = grown;
  AudioTrace("Seeking from %s to %s\n", FixedText(from).c_str(), FixedText(target).c_str());
  HRESULT hr = IMM_PlaySeek(target, 1);
  // After the jump some data is read and put out at once, as the consumer worker does not pump
  // while a scan is on.
  if (SUCCEEDED(hr)) hr = play->PumpIn(hold, 1, 0);
  if (SUCCEEDED(hr)) hr = play->PumpOut(hold, 0);
  return hr;
}

HRESULT CAudioComposer::PlayStop() {
  AudioTrace("AudioComposer> Starting PlayStop()...\n");
  // Waiting commands go first; otherwise the command worker could start a source again right after
  // the graphs are released.
  if (SUCCEEDED(LockQueue(5000))) {
    RemoveQueued({"PlaySource,", "PlayPause", "PlayResume", "PlaySeek,", "PlayScan"});
    AudioTrace("    AudioComposer> Deleting all PlayXXX messages from the queue\n");
    m_queueLock.Unlock();
  }
  HRESULT hr = E_FAIL;
  if (SUCCEEDED(LockState(__FILE__, __LINE__, kPlayPair, 5000, nullptr))) {
    AudioTrace("    AudioComposer> Deleting graphs\n");
    if (GraphRef(TakeGraph(m_pPlayGraph))) {
      ReleasePlayGraphs();
      hr = S_OK;
    } else {
      AudioTrace("Call of PlayStop with m_pPlayGraph == NULL.\n");
    }
    // Done even when nothing was playing, so that the next source does not begin by scanning.
    m_scanStep = 0.0;
    UnlockState(kPlayPair);
  }
  AudioTrace("AudioComposer> Finished PlayStop\n");
  return hr;
}

// --- Rip logic ----------------------------------------------------------------------------

HRESULT CAudioComposer::IMM_RipSource(const std::string& source, const std::string& target) {
  // A rip in progress is given up before the new one is checked, so it is gone even when this call
  // fails.
  SetGraph(m_pRipGraph, nullptr);
  {
    GraphRef play(TakeGraph(m_pPlayGraph));
    if (play && IsAudioKind(SplitAudioString(SourceOf(play.get())), "acd")) {
      AudioTrace("ERROR: Unable to start rip while playing AnalogCD.\n");
      return E_FAIL;
    }
  }
  IAudioProducer* producer = CreateAudioProducer(source);
  if (!producer) return E_FAIL;
  producer->SetErrorCorrection(m_ripUsingECC);
  WAVEFORMATEX format{};
  // The consumer is created with the producer's own format, so the target is set up for the data
  // it will receive.
  producer->GetFormat(&format);
  IAudioConsumer* consumer = CreateAudioConsumer(target, format);
  IAudioGraph* graph = consumer ? CAudioGraphPCA::Create(producer, consumer) : nullptr;
  producer->Release();
  if (consumer) consumer->Release();
  if (!graph) return E_FAIL;
  // -1 matches no real position, and it is set before the rip workers can see the graph.
  m_lastRipProgress = -1;
  SetGraph(m_pRipGraph, graph);
  return S_OK;
}

HRESULT CAudioComposer::RipStop() {
  if (SUCCEEDED(LockQueue(5000))) {
    RemoveQueued({"RipSource,"});
    m_queueLock.Unlock();
  }
  // Having nothing to stop is a success and needs no worker lock.
  if (!GraphRef(TakeGraph(m_pRipGraph))) return S_OK;
  if (FAILED(LockState(__FILE__, __LINE__, kRipPair, 5000, nullptr))) return E_FAIL;
  // Looked at again under the lock: a rip that ended by itself during the wait gives E_FAIL.
  HRESULT hr = GraphRef(TakeGraph(m_pRipGraph)) ? S_OK : E_FAIL;
  SetGraph(m_pRipGraph, nullptr);
  // The queue is cleared a second time, since another rip command may have arrived while this call
  // waited for the workers.
  if (SUCCEEDED(LockQueue(5000))) {
    RemoveQueued({"RipSource"});
    m_queueLock.Unlock();
  }
  UnlockState(kRipPair);
  return hr;
}

void CAudioComposer::DoRipTest() {
  // The test needs the engine to itself; a refusal is reported as its result.
  if (m_pPlayGraph || m_pNextPlayGraph || m_pRipGraph) {
    AudioTrace("AudioComposer busy, can't start rip-test.\n");
    Notify(RIPTEST_DONE, E_FAIL);
    return;
  }
  LONG deviceId = 0;
  GetActiveCDROM(&deviceId);
  ::RunRipTest(deviceId, &m_workers[WORKER_DRV].hold, [this](int code, LPARAM value) { Notify(code, value); });
}

HRESULT CAudioComposer::AbortRipTest() {
  // DoRipTest hands this same flag to the test, so setting it is the request to stop. Taking the
  // locks and giving them straight back serves only to wait until the workers have let go.
  m_workers[WORKER_DRV].hold = PUMP_STOP;
  if (FAILED(LockState(__FILE__, __LINE__, 0x7F, 5000, nullptr))) return E_FAIL;
  UnlockState(0x7F);
  return S_OK;
}

void CAudioComposer::DiscVanished(const char* trace) {
  // Set here so that the monitor, which reports changes only, does not announce the missing disc a
  // second time.
  m_cdState = NO_DISC_IN_PLAYER;
  ClearToc();
  m_discLoaded = 0;
  AudioTrace("%s", trace);
  Notify(MEDIA_CHANGE, NO_DISC_IN_PLAYER);
}
