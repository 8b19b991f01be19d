/*
 * Runs playing, ripping, drive watching and commands on six worker threads, driven by lines of
 * text. AddMessage queues a line and drops waiting ones that it replaces, NextCommand hands out
 * the oldest, and ExecuteCommand carries it out, mostly while LockState holds the workers
 * concerned. Outcomes go to the notify window as posted messages. m_dataMutex covers changes to
 * the drive list, active CD and track table, m_graphMutex changes to the graph pointers, and
 * m_queueLock the waiting lines. Init starts the workers last and Shutdown stops them first, so
 * what they use outlives them.
 */
#include "VidirIzo/AudioComposer.h"

#include "StrUtil.h"
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/AudioTrace.h"
#include "VidirIzo/ComposerText.h"
#include "VidirIzo/DriveTest.h"
#include "VidirIzo/SoundOut.h"
#include "platform/core/Window.h"

#include <algorithm>
#include <cstring>

namespace {

// Recursive because GetAudioComposer holds it while the constructor takes it again, and Release
// holds it while the destructor does.
std::recursive_mutex g_composerMutex;
CAudioComposer* g_composer = nullptr;

// A "PlaySource" line whose queue field asks for the source to follow the current one.
bool IsQueuedPlay(const char* line) {
  // For "PlaySource,x,1" the third field is 1 and the answer is true; with 0 or no third field the
  // line is an ordinary new source.
  if (StrNCmpNoCase(line, "PlaySource,", 11) != 0) return false;
  const std::vector<std::string> fields = SplitAudioString(line);
  return fields.size() > 2 && TextToInt(fields[2]) != 0;
}

// Worker locks in the one order every taker follows.
constexpr int kLockOrder[] = {LOCK_DRV, LOCK_CDMONITOR, LOCK_PLAYPROD, LOCK_PLAYCONS, LOCK_RIPPROD, LOCK_RIPCONS};
// The command worker's lock is taken first and given back last, so it encloses the others.
constexpr int kUnlockOrder[] = {LOCK_PLAYPROD, LOCK_PLAYCONS, LOCK_RIPPROD, LOCK_RIPCONS, LOCK_CDMONITOR, LOCK_DRV};

bool BeginsWith(const char* line, const char* prefix) {
  return line && std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// The constructor sets g_composer itself, which is why it is not assigned here. When Init fails,
// the destructor clears it again and the next call makes a new object.
CAudioComposer* GetAudioComposer() {
  std::lock_guard<std::recursive_mutex> guard(g_composerMutex);
  if (!g_composer) {
    auto* composer = new (std::nothrow) CAudioComposer();
    if (!composer) return nullptr;
    if (FAILED(composer->Init())) {
      delete composer;
      return nullptr;
    }
  }
  g_composer->AddRef();
  return g_composer;
}

CAudioComposer::CAudioComposer() {
  std::lock_guard<std::recursive_mutex> guard(g_composerMutex);
  g_composer = this;
}

CAudioComposer::~CAudioComposer() {
  Shutdown();
  std::lock_guard<std::recursive_mutex> guard(g_composerMutex);
  if (g_composer == this) g_composer = nullptr;
}

LONG CAudioComposer::AddRef() { return ++m_refs; }

LONG CAudioComposer::Release() {
  // Under the factory's lock, so that GetAudioComposer never hands out an object being destroyed.
  std::lock_guard<std::recursive_mutex> guard(g_composerMutex);
  LONG n = --m_refs;
  if (n <= 0) delete this;
  return n;
}

HRESULT CAudioComposer::Init() {
  Shutdown();
  m_bus = GetASPIBus();
  if (!m_bus) {
    // A missing bus is no failure: the drive list stays empty and the sound output and workers are
    // still set up.
    AudioTrace("Unable to initialize ASPI.\n");
  } else {
    std::vector<LONG> ids;
    HRESULT hr = m_bus->EnumerateCDROMs(ids);
    if (FAILED(hr)) return hr;
    for (LONG id : ids) {
      CCDHal* hal = CCDHal::Create(m_bus, id);
      if (!hal) continue;
      CDROMInfo info;
      if (SUCCEEDED(hal->GetCDROMInfo(&info))) {
        AudioTrace("Enumerated Drive information:\n");
        AudioTrace("   Vendor = %s\n", info.vendor.c_str());
        AudioTrace("   Product = %s\n", info.product.c_str());
        AudioTrace("   CanAudioPlay = %d\n", info.CanAudioPlay);
        if (info.CDDASupport == 2) AudioTrace("   CDDASupport = Accurate\n");
        else if (info.CDDASupport == 1) AudioTrace("   CDDASupport = Supported, NOT ACCURATE\n");
        else AudioTrace("   CDDASuport = Not Supported\n");
        AudioTrace("   IsCDWriter = %d\n", info.IsCDWriter);
        AudioTrace("   IsDVDDrive = %d\n", info.IsDVDDrive);
        AudioTrace("   BufferSize = %d\n", info.BufferSize);
        AudioTrace("   Device ID = %ld\n", static_cast<long>(info.deviceId));
        AudioTrace("   Drive Root = %s\n", info.driveRoot.c_str());
        std::lock_guard<std::mutex> guard(m_dataMutex);
        m_drives.push_back(info);
      }
      // The drive object serves only to read the information; the list keeps a copy, so its
      // reference is dropped whether or not the query succeeded.
      hal->Release();
    }
  }

  // Made before any worker starts. Without it there is no composer, and Shutdown gives back the
  // bus and drives gathered so far.
  m_soundOut = CSoundOut::Create();
  if (!m_soundOut) {
    Shutdown();
    return E_FAIL;
  }

  struct Start {
    int index;
    Step step;
    const char* name;
    int priority;
  };
  const Start starts[] = {
      {WORKER_PLAYPROD, &CAudioComposer::PlayProducerStep, "CAudioComposer::ThreadPlayProdThrd", THREAD_PRIORITY_NORMAL},
      {WORKER_PLAYCONS, &CAudioComposer::PlayConsumerStep, "CAudioComposer::ThreadPlayConsThrd", THREAD_PRIORITY_NORMAL},
      {WORKER_RIPPROD, &CAudioComposer::RipProducerStep, "CAudioComposer::ThreadRipProdThrd", THREAD_PRIORITY_BELOW_NORMAL},
      {WORKER_RIPCONS, &CAudioComposer::RipConsumerStep, "CAudioComposer::ThreadRipConsThrd", THREAD_PRIORITY_BELOW_NORMAL},
      {WORKER_CDMONITOR, nullptr, "CAudioComposer::ThreadCDMonitorThrd", THREAD_PRIORITY_BELOW_NORMAL},
      {WORKER_DRV, &CAudioComposer::CommandStep, "CAudioComposer::ThreadDrvThrd", THREAD_PRIORITY_NORMAL},
  };
  for (const Start& s : starts) {
    ComposerWorker& worker = m_workers[s.index];
    // Set before the thread starts, so that the worker's first look at hold finds PUMP_RUN.
    worker.hold = PUMP_RUN;
    if (s.step) {
      Step step = s.step;
      // The worker is captured by reference into m_workers, so the thread must have ended before
      // the composer goes; Shutdown in the destructor sees to that. The monitor has no step and
      // runs its own loop instead.
      worker.thread.start([this, &worker, step] { PumpWorkerMain(worker, step); }, s.name);
    } else {
      worker.thread.start([this] { MonitorMain(); }, s.name);
    }
    if (s.priority != THREAD_PRIORITY_NORMAL) worker.thread.setPriority(s.priority);
  }
  return S_OK;
}

// Also called at the start of Init and after a failed one, so it must cope with members that were
// never set. It leaves the fields as a fresh Init needs them.
void CAudioComposer::Shutdown() {
  // All workers are told to stop before the first is waited for, so that they can wind down side
  // by side.
  for (ComposerWorker& w : m_workers) w.hold = PUMP_STOP;
  for (int index : {WORKER_PLAYPROD, WORKER_PLAYCONS, WORKER_RIPPROD, WORKER_RIPCONS, WORKER_CDMONITOR, WORKER_DRV}) {
    m_workers[index].thread.stop();
  }
  // Only after the threads have stopped, since the workers use these graphs and the sound output.
  ReleasePlayGraphs();
  SetGraph(m_pRipGraph, nullptr);
  ForgetFailed(m_playFailed, nullptr);
  ForgetFailed(m_ripFailed, nullptr);
  if (m_soundOut) m_soundOut->Release();
  m_soundOut = nullptr;
  CCDHal* cd = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_dataMutex);
    // The pointer is taken out under the mutex and released after it, so that no other thread can
    // find a drive that is being released, and the release does not run under the lock.
    cd = m_pActiveCD;
    m_pActiveCD = nullptr;
    m_activeInfo.Clear();
    m_drives.clear();
    m_toc.clear();
  }
  if (cd) cd->Release();
  if (m_bus) m_bus->Release();
  m_bus = nullptr;

  m_notifyWnd = nullptr;
  m_notifyMsg = 0;
  // No reported second equals -1, so the first progress after a start is posted even when it is 0.
  m_lastPlayProgress = -1;
  m_lastRipProgress = -1;
  m_queueNextCount = 0;
  m_cdState = ERROR_DETECTED;
  m_lastPoll = 0;
  m_pollingEnabled = 1;
  m_discLoaded = 0;
  m_readyCountdown = -1;
  m_mediaArrived = 1;
  m_scanStep = 0.0;
  m_scanFactor = 0.0;
  m_dwScanTime = 0;
  m_queueNextArmed = 1;
  m_playProdBusy = 0;
  m_ripUsingECC = 0;
  m_queue.clear();
  // The stop request is withdrawn so that locks and a later Init find the workers in their normal
  // state.
  for (ComposerWorker& w : m_workers) w.hold = PUMP_RUN;
}

ComposerWorker& CAudioComposer::Worker(int bit) {
  switch (bit) {
    case LOCK_CDMONITOR: return m_workers[WORKER_CDMONITOR];
    case LOCK_PLAYPROD: return m_workers[WORKER_PLAYPROD];
    case LOCK_PLAYCONS: return m_workers[WORKER_PLAYCONS];
    case LOCK_RIPPROD: return m_workers[WORKER_RIPPROD];
    case LOCK_RIPCONS: return m_workers[WORKER_RIPCONS];
    default: return m_workers[WORKER_DRV];
  }
}

// Raises the hold on every worker in the mask, then takes their locks in kLockOrder and the active
// CD's lock last. The time-out applies to each lock, so two locks at 5000 ms can take about 10
// seconds. It is all or nothing: on failure no lock stays taken and no hold stays raised. Without
// an active CD, LOCK_CDROM is met with nothing to lock.
HRESULT CAudioComposer::LockState(const char* file, int line, int mask, long timeoutMs, ComposerWorker* owner) {
  for (int bit : kLockOrder) {
    if (mask & bit) Worker(bit).RaiseHold();
  }
  Thread* stopThread = owner ? &owner->thread : nullptr;
  int taken = 0;
  HRESULT failure = S_OK;
  for (int bit : kLockOrder) {
    if (!(mask & bit)) continue;
    HRESULT hr = Worker(bit).lock.Lock(file, line, timeoutMs, stopThread);
    if (FAILED(hr)) {
      failure = bit == LOCK_DRV ? hr : E_FAIL;
      break;
    }
    taken |= bit;
  }
  if (failure == S_OK && (mask & LOCK_CDROM)) {
    CCDHal* cd = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_dataMutex);
      cd = m_pActiveCD;
      // The reference keeps the drive alive while its lock is waited for, after m_dataMutex has
      // been let go.
      if (cd) cd->AddRef();
    }
    if (cd) {
      if (FAILED(cd->Lock(file, line, timeoutMs))) {
        cd->Release();
        failure = E_FAIL;
      } else {
        // Remembered because m_pActiveCD may change before UnlockState, which must unlock the
        // drive that was really locked.
        m_lockedCD = cd;
        taken |= LOCK_CDROM;
      }
    }
  }
  if (failure != S_OK) {
    // If the play producer's lock was taken and the consumer's timed out, taken holds only the
    // producer: UnlockState frees it, and the loop below drops the hold still raised on the
    // consumer.
    UnlockState(taken);
    // Workers whose locks were never reached must not stay held for good.
    for (int bit : kLockOrder) {
      if ((mask & bit) && !(taken & bit)) Worker(bit).DropHold(false);
    }
    return failure;
  }
  return S_OK;
}

// Must get the mask given to a successful LockState. The holds are dropped before the locks are
// freed, and the CD is unlocked before the workers.
void CAudioComposer::UnlockState(int mask) {
  for (int bit : kLockOrder) {
    if (mask & bit) Worker(bit).DropHold(true);
  }
  if ((mask & LOCK_CDROM) && m_lockedCD) {
    CCDHal* cd = m_lockedCD;
    // Cleared while the CD is still locked, since the next taker may set it as soon as the lock is
    // free.
    m_lockedCD = nullptr;
    cd->Unlock();
    cd->Release();
  }
  for (int bit : kUnlockOrder) {
    if (mask & bit) Worker(bit).lock.Unlock();
  }
}

// --- Events -------------------------------------------------------------------------------

HRESULT CAudioComposer::SetNotifyWindow(HWND window, UINT message) {
  // Notify looks at the window before it reads the message number, so the number is stored first.
  m_notifyMsg = message;
  m_notifyWnd = window;
  return S_OK;
}

void CAudioComposer::Notify(int code, LPARAM value) {
  HWND window = m_notifyWnd;
  if (window) PostMessage(window, m_notifyMsg, static_cast<WPARAM>(code), value);
}

void CAudioComposer::PostPlayProgress(int seconds) {
  // exchange stores the new second and returns the old one in a single step, so repeats are
  // dropped even when two threads report at once: 12, 12, 13 posts 12 and 13.
  if (m_lastPlayProgress.exchange(seconds) == seconds) return;
  AudioTrace("PLAY_PROGRESS(%ld)\n", static_cast<long>(seconds));
  Notify(PLAY_PROGRESS, seconds);
}

void CAudioComposer::PostRipProgress(int seconds) {
  if (m_lastRipProgress.exchange(seconds) == seconds) return;
  AudioTrace("RIP_PROGRESS(%ld)\n", static_cast<long>(seconds));
  Notify(RIP_PROGRESS, seconds);
}

// --- Graph members ------------------------------------------------------------------------

IAudioGraph* CAudioComposer::TakeGraph(IAudioGraph* const& member) {
  // The member comes in by reference so that it is read under the mutex, together with the AddRef;
  // otherwise SetGraph could release the graph in between. The caller must release a non-null
  // result.
  std::lock_guard<std::mutex> guard(m_graphMutex);
  if (member) member->AddRef();
  return member;
}

// Takes over the caller's reference without adding one, and gives up the one the member held.
void CAudioComposer::SetGraph(IAudioGraph*& member, IAudioGraph* graph) {
  IAudioGraph* old = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_graphMutex);
    old = member;
    member = graph;
  }
  // Released outside the lock: the last release tears the graph down.
  if (old) old->Release();
}

bool CAudioComposer::IsGraph(IAudioGraph* const& member, IAudioGraph* graph) {
  std::lock_guard<std::mutex> guard(m_graphMutex);
  return member == graph;
}

// Acts only when nothing is current. The queued member is not cleared, so afterwards both point to
// the same graph and each needs its own reference, hence the AddRef.
void CAudioComposer::PromoteQueued() {
  std::lock_guard<std::mutex> guard(m_graphMutex);
  if (!m_pPlayGraph && m_pNextPlayGraph) {
    m_pPlayGraph = m_pNextPlayGraph;
    m_pPlayGraph->AddRef();
  }
}

void CAudioComposer::ReleasePlayGraphs() {
  SetGraph(m_pPlayGraph, nullptr);
  SetGraph(m_pNextPlayGraph, nullptr);
}

// --- Command queue ------------------------------------------------------------------------

HRESULT CAudioComposer::LockQueue(long timeoutMs) { return m_queueLock.Lock(__FILE__, __LINE__, timeoutMs); }

// The caller must hold the queue lock. Going from the end keeps the indexes still to be visited
// valid after a removal.
void CAudioComposer::RemoveQueuedIf(const std::function<bool(const char*)>& drop) {
  for (int i = m_queue.argc() - 1; i >= 0; --i) {
    if (drop(m_queue[i])) {
      AudioTrace("Deleting \"%s\"\n", m_queue[i]);
      m_queue.remove(i);
    }
  }
}

void CAudioComposer::RemoveQueued(std::initializer_list<const char*> prefixes) {
  RemoveQueuedIf([&](const char* line) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const char* prefix) { return BeginsWith(line, prefix); });
  });
}

HRESULT CAudioComposer::AddMessage(const char* command) {
  if (FAILED(LockQueue(5000))) {
    AudioTrace("Unable to AddMessage\n");
    return S_OK;
  }
  const char* line = command ? command : "";
  if (IsQueuedPlay(line)) {
    // What follows the current source replaces only an earlier request for what follows it:
    // a new source, a seek or a pause still waiting is what the user asked for last.
    RemoveQueuedIf(IsQueuedPlay);
  } else if (StrNCmpNoCase(line, "PlaySource,", 11) == 0) {
    // A new source makes waiting sources, seeks and pauses pointless: with "PlaySource,a" and
    // "PlayPause" waiting, "PlaySource,b" ends up alone. A later seek replaces only earlier seeks,
    // so the source it refers to stays. The removal comes before the add, or the new line would
    // match as well.
    RemoveQueued({"PlaySource,", "PlaySeek,", "PlayPause", "PlayResume"});
  } else if (StrNCmpNoCase(line, "PlaySeek,", 9) == 0) {
    RemoveQueued({"PlaySeek,"});
  } else if (BeginsWith(line, "PlayScan,")) {
    RemoveQueued({"PlayScan,"});
  }
  const bool rip = StrNCmpNoCase(line, "RipSource,", 10) == 0;
  m_queue.add(line);
  // Unlocked before the wake-up, so that the command worker does not run into a queue that is
  // still locked.
  m_queueLock.Unlock();
  if (rip) Worker(LOCK_DRV).Wake();  // a rip starts at once, not at the worker's next period
  return S_OK;
}

// False means an empty queue or one that stayed locked for 300 ms; in the second case the line
// stays queued for a later call.
bool CAudioComposer::NextCommand(std::string& line) {
  if (FAILED(LockQueue(300))) return false;
  bool found = m_queue.argc() > 0;
  if (found) {
    // Copied before the removal, as the text belongs to the queue.
    line = m_queue[0];
    m_queue.remove(0);
  }
  m_queueLock.Unlock();
  return found;
}

int CAudioComposer::QueuedCommandCount() { return static_cast<int>(QueuedCommands().size()); }

// Returns copies, so the caller needs no lock to read them. An empty result can also mean that the
// queue could not be locked within 5 seconds.
std::vector<std::string> CAudioComposer::QueuedCommands() {
  std::vector<std::string> lines;
  if (FAILED(LockQueue(5000))) return lines;
  for (int i = 0; i < m_queue.argc(); ++i) lines.emplace_back(m_queue[i]);
  m_queueLock.Unlock();
  return lines;
}

void CAudioComposer::ExecuteCommand(const std::string& line) {
  const std::vector<std::string> fields = SplitAudioString(line);
  // A missing field reads as an empty string, so short lines need no checks of their own.
  auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
  const std::string name = field(0);
  auto is = [&](const char* command) { return StrCmpNoCase(name.c_str(), command) == 0; };
  AudioTrace("Message> %s...\n", line.c_str());

  // Commands run as the command worker, so its own record is passed to LockState as the owner.
  ComposerWorker& self = m_workers[WORKER_DRV];
  // Runs fn holding the busy bits; a command whose bits cannot be had is dropped.
  auto holding = [&](int mask, auto fn) {
    // The result says whether fn ran, not whether its work succeeded.
    if (FAILED(LockState(__FILE__, __LINE__, mask, 5000, &self))) return false;
    fn();
    UnlockState(mask);
    return true;
  };
  constexpr int kPlayPair = LOCK_PLAYPROD | LOCK_PLAYCONS;
  constexpr int kRipPair = LOCK_RIPPROD | LOCK_RIPCONS;

  if (is("LoadCD")) {
    IMM_LoadCD();
  } else if (is("EjectCD")) {
    IMM_EjectCD();
  } else if (is("LoadEjectCD")) {
    if (m_discLoaded) IMM_EjectCD();
    else IMM_LoadCD();
  } else if (is("PlaySource")) {
    const int queue = TextToInt(field(2));
    // A new source dropped unplayed is reported as its failure would be, so the caller does not
    // wait; a queued source fails quietly, as it does when its graph cannot be made.
    if (!holding(kPlayPair, [&] { IMM_PlaySource(field(1), queue, TextToDouble(field(3))); }) && !queue) {
      AudioTrace("PLAYBACK_ABORTED\n");
      Notify(PLAYBACK_ABORTED, 0);
    }
  } else if (is("PlayPause") || is("PlayResume")) {
    const bool pause = is("PlayPause");
    holding(kPlayPair, [&] {
      // The reference keeps the graph alive through the call, even if the member is replaced
      // meanwhile.
      IAudioGraph* play = TakeGraph(m_pPlayGraph);
      if (!play) {
        AudioTrace(pause ? "Call of PlayPause with m_pPlayGraph == NULL.\n" : "Call of PlayResume with m_pPlayGraph == NULL.\n");
        return;
      }
      if (pause) play->Pause();
      else play->Play();
      play->Release();
    });
  } else if (is("PlaySeek")) {
    holding(kPlayPair, [&] { IMM_PlaySeek(TextToDouble(field(1)), 0); });
  } else if (is("PlayScan")) {
    holding(kPlayPair, [&] { PlayScan(TextToDouble(field(1)), TextToDouble(field(2))); });
  } else if (is("RipUsingECC")) {
    m_ripUsingECC = TextToInt(field(1));
  } else if (is("RipSource")) {
    // Starts as a failure, so that workers that could not be held and a rip that did not start
    // both end in RIP_ABORTED.
    HRESULT hr = E_FAIL;
    holding(kRipPair, [&] { hr = IMM_RipSource(field(1), field(2)); });
    // A rip that cannot start is reported as one that failed.
    if (FAILED(hr)) {
      AudioTrace("RIP_ABORTED\n");
      Notify(RIP_ABORTED, 0);
    }
  } else if (is("RipTest")) {
    // Only a test that could not get its workers is reported from here.
    if (!holding(0x3E, [&] { DoRipTest(); })) {
      AudioTrace("Unable to do RipTest\n");
      Notify(RIPTEST_DONE, E_FAIL);
    }
  }
  AudioTrace("Message> Done\n");
}

// --- Plain operations ---------------------------------------------------------------------

HRESULT CAudioComposer::Dump(std::string& out) {
  if (FAILED(LockState(__FILE__, __LINE__, 0x7F, 1000, nullptr))) return S_OK;
  // Collected in a local string and added to out after the workers are let go. A missing graph
  // gives a line such as "AudioComposer::PlayGraph = NULL".
  std::string text;
  {
    CCDHal* cd = m_pActiveCD;
    if (cd) {
      text += "AudioComposer::ActiveCD:";
      cd->Dump(text);
    } else {
      text += "AudioComposer::ActiveCD = NULL";
    }
    text += "\r\n";
  }
  const std::pair<const char*, IAudioGraph*> graphs[] = {{"AudioComposer::PlayGraph", m_pPlayGraph},
                                                          {"AudioComposer::NextPlayGraph", m_pNextPlayGraph},
                                                          {"AudioComposer::RipGraph", m_pRipGraph}};
  for (const auto& [label, graph] : graphs) {
    text += label;
    if (graph) {
      text += ":";
      graph->Dump(text);
    } else {
      text += " = NULL";
    }
    text += "\r\n";
  }
  text += "\r\n";
  UnlockState(0x7F);
  out += text;
  return S_OK;
}

BOOL CAudioComposer::HasValidCDDrive() {
  std::lock_guard<std::mutex> guard(m_dataMutex);
  return !m_drives.empty();
}

HRESULT CAudioComposer::EnumerateCDROMs(std::vector<CDROMInfo>& drives) {
  std::lock_guard<std::mutex> guard(m_dataMutex);
  drives = m_drives;
  return S_OK;
}

HRESULT CAudioComposer::GetActiveCDROM(LONG* deviceId) {
  std::lock_guard<std::mutex> guard(m_dataMutex);
  if (!m_pActiveCD) return E_FAIL;
  // Called with the mutex held, so that Shutdown cannot take away and release the drive in
  // between.
  return m_pActiveCD->GetDeviceId(deviceId);
}

HRESULT CAudioComposer::CDROMNeedsEvaluation() {
  std::lock_guard<std::mutex> guard(m_dataMutex);
  if (!m_pActiveCD) return E_FAIL;
  return m_pActiveCD->NeedsEvaluation();
}

HRESULT CAudioComposer::EvaluateCDROM() {
  {
    std::lock_guard<std::mutex> guard(m_dataMutex);
    // Spares the monitor an interruption when there is no drive. The inner block ends before
    // LockState, which takes m_dataMutex itself and would deadlock if it were still held.
    if (!m_pActiveCD) return E_FAIL;
  }
  constexpr int kMask = LOCK_CDROM | LOCK_CDMONITOR;
  if (FAILED(LockState(__FILE__, __LINE__, kMask, 5000, nullptr))) return E_FAIL;
  // Tested again because the active drive may have gone while the locks were waited for.
  HRESULT hr = m_pActiveCD ? m_pActiveCD->AnalyzeDrive() : E_FAIL;
  UnlockState(kMask);
  return hr;
}

BOOL CAudioComposer::IsDiskPresent() {
  // Read once, so that both comparisons see the same state even if it changes meanwhile.
  int state = m_cdState;
  return state == DRIVE_READY || state == SPINNING_UP;
}

BOOL CAudioComposer::IsDriveReady() { return m_cdState == DRIVE_READY; }

HRESULT CAudioComposer::GetTrackTable(std::vector<CDTrackInfo>& tracks) {
  std::lock_guard<std::mutex> guard(m_dataMutex);
  // The caller's list is replaced in either case; E_FAIL means that it is now empty, as after
  // ClearToc.
  tracks = m_toc;
  return tracks.empty() ? E_FAIL : S_OK;
}

HRESULT CAudioComposer::EnablePolling(int enable) {
  m_pollingEnabled = enable;
  return S_OK;
}

HRESULT CAudioComposer::OnCDDeviceArrival() {
  // Only sets a flag, as the removal below does; no drive is touched on the caller's thread.
  m_mediaArrived = 1;
  return S_OK;
}

HRESULT CAudioComposer::OnCDDeviceRemoval() {
  m_mediaArrived = 0;
  return S_OK;
}

HRESULT CAudioComposer::SetOutputDevice(int deviceIndex) {
  if (!m_soundOut) return E_FAIL;
  return m_soundOut->SetOutputDevice(deviceIndex);
}

// Needs no worker lock: the reference from TakeGraph is enough to keep the graph through the
// query. -1.0 means that there is no play graph.
double CAudioComposer::PlayPosMS() {
  IAudioGraph* play = TakeGraph(m_pPlayGraph);
  if (!play) return -1.0;
  double position = play->GetPosition();
  play->Release();
  return position;
}

void CAudioComposer::ClearToc() {
  std::lock_guard<std::mutex> guard(m_dataMutex);
  m_toc.clear();
}
