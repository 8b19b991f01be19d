// The engine's watch over the disc in its active drive, the tray commands and the choice of
// the active drive.
#include "VidirIzo/AudioComposer.h"

#include "StrUtil.h"
#include "VidirIzo/AudioTrace.h"
#include "VidirIzo/CDEject.h"
#include "platform/core/Window.h"
#include "platform/os/Profile.h"

#include <chrono>
#include <thread>

namespace {

int RecordingSetting(const char* key) {
  return static_cast<int>(GetPrivateProfileInt("Recording", key, 0, CDProfilePath().c_str()));
}

// A CD source that is being played or ripped: the drive must be left alone meanwhile.
bool PlaysFromCD(IAudioGraph* graph) {
  // A null graph counts as not playing. Only the first three characters of the source are
  // compared, ignoring case, and a paused CD source does not count as busy.
  if (!graph) return false;
  std::string source;
  graph->GetSource(source);
  const bool cd = StrNCmpNoCase(source.c_str(), "acd", 3) == 0 || StrNCmpNoCase(source.c_str(), "dcd", 3) == 0;
  return cd && graph->GetState() == AGS_PLAYING;
}

constexpr int kMonitorMask = 0x3F;  // the drive and every worker but the command worker

}  // namespace

void CAudioComposer::MonitorMain() {
  ComposerWorker& worker = m_workers[WORKER_CDMONITOR];
  while (!worker.thread.stopRequested()) {
    // Wakes four times a second so that a stop request is noticed quickly; the drive itself is
    // asked less often, see the 500 ms test below.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (worker.thread.stopRequested()) break;
    if (worker.hold != PUMP_RUN) continue;
    // m_lastPoll is set only at the end of a full MonitorStep, so a round that gave up early is
    // tried again at the next wake. The unsigned subtraction stays right when the tick counter
    // wraps.
    if (GetTickCount() - m_lastPoll < 500) continue;
    if (!m_pollingEnabled) continue;
    {
      // The mutex covers just this look at the pointer and is free again before LockState may
      // wait.
      std::lock_guard<std::mutex> guard(m_dataMutex);
      if (!m_pActiveCD) continue;
    }
    // A short wait: when a worker or the drive is busy, this round is dropped instead of holding
    // up playback or a rip.
    if (FAILED(LockState(__FILE__, __LINE__, kMonitorMask, 100, &worker))) continue;
    MonitorStep(worker);
    UnlockState(kMonitorMask);
  }
}

void CAudioComposer::MonitorStep(ComposerWorker&) {
  for (IAudioGraph* const* member : {&m_pPlayGraph, &m_pRipGraph}) {
    IAudioGraph* graph = TakeGraph(*member);
    const bool busy = PlaysFromCD(graph);
    if (graph) graph->Release();
    if (busy) return;
  }
  CCDHal* cd = m_pActiveCD;  // stays while the mask is held
  if (!cd) return;
  // Starts as an error so that a GetState that fails without writing it counts as not ready and
  // disarms the countdown below; hr itself is tested only after that.
  int state = CDDS_ERROR;
  const HRESULT hr = cd->GetState(&state);

  // Holds back a ready report while the disc settles. -1 means not armed; the first ready poll
  // sets 40, and each ready poll that finds it above 0 takes one off and passes on SPINNING_UP.
  // The 40th leaves 0, so the 41st reports ready, at least 20 s after the first at 500 ms a poll.
  // A state other than ready resets it to -1.
  if (state != CDDS_READY) {
    m_readyCountdown = -1;
  } else if (m_readyCountdown == -1 && m_cdState != DRIVE_READY) {
    AudioTrace("** DRIVE READY TRIGGERED, STARTING TIMER.\n");
    m_readyCountdown = 40;
  }
  // Set by IMM_SetActiveCDROM: a disc already lying in a newly chosen drive is reported without
  // the countdown.
  if (m_readyCountdown > 0 && m_mediaArrived) m_readyCountdown = 0;
  if (state == CDDS_READY && m_readyCountdown > 0) {
    AudioTrace("** DRIVE READY TIMER COUNTING DOWN.\n");
    --m_readyCountdown;
    state = SPINNING_UP;
  }
  if (FAILED(hr)) return;

  // Only a change is acted on and sent to the owner; the same state seen again does nothing.
  if (state != m_cdState) {
    m_cdState = state;
    switch (state) {
      case DRIVE_READY: {
        AudioTrace("Transition to DRIVE_READY\n");
        m_discLoaded = 1;
        if (RecordingSetting("LockDrive") != 0) cd->PreventMediumRemoval(1);
        // Read into a local first, so that the mutex is not held during slow drive access. The
        // case's braces release it before Notify, and the owner then finds the new table in place.
        std::vector<CDTrackInfo> toc;
        cd->GetTrackTable(toc);
        std::lock_guard<std::mutex> guard(m_dataMutex);
        m_toc = std::move(toc);
        break;
      }
      case SPINNING_UP:
        AudioTrace("Transition to SPINNING_UP\n");
        m_discLoaded = 1;
        ClearToc();
        m_mediaArrived = 0;
        break;
      case NO_DISC_IN_PLAYER:
        AudioTrace("Transition to NO_DISC_IN_PLAYER\n");
        ClearToc();
        m_mediaArrived = 0;
        break;
      default:
        break;
    }
    Notify(MEDIA_CHANGE, state);
  }
  m_lastPoll = GetTickCount();
}

// Runs after a tray command has finished: load and eject requests that piled up meanwhile are
// dropped instead of moving the tray again. When the queue cannot be locked they stay.
void CAudioComposer::RemoveQueuedTrayCommands() {
  if (FAILED(LockQueue(300))) return;
  AudioTrace("Deleting all queued Load / Eject messages.\n");
  RemoveQueued({"LoadCD", "EjectCD", "LoadEjectCD"});
  m_queueLock.Unlock();
}

HRESULT CAudioComposer::IMM_LoadCD() {
  AudioTrace("Loading CD NOW...\n");
  HRESULT hr = E_FAIL;
  bool haveDrive = false;
  {
    std::lock_guard<std::mutex> guard(m_dataMutex);
    haveDrive = m_pActiveCD && !m_activeInfo.driveRoot.empty();
  }
  if (haveDrive && SUCCEEDED(LockState(__FILE__, __LINE__, LOCK_CDROM, 5000, &m_workers[WORKER_DRV]))) {
    m_cdState = SPINNING_UP;
    Notify(MEDIA_CHANGE, SPINNING_UP);
    hr = m_pActiveCD->LoadMedium();
    if (FAILED(hr)) Notify(MEDIA_CHANGE, m_cdState);
    else m_discLoaded = 1;
    UnlockState(LOCK_CDROM);
  }
  RemoveQueuedTrayCommands();
  AudioTrace(SUCCEEDED(hr) ? "CD Loaded Successfully.\n" : "Error Loading CD.\n");
  return hr;
}

HRESULT CAudioComposer::IMM_EjectCD() {
  AudioTrace("Ejecting CD NOW.\n");
  HRESULT hr = E_FAIL;
  // Copied under the mutex for use after it is released. It stays empty without an active drive,
  // and the eject is then skipped and reported as failed.
  std::string root;
  {
    std::lock_guard<std::mutex> guard(m_dataMutex);
    if (m_pActiveCD) root = m_activeInfo.driveRoot;
  }
  if (!root.empty() && SUCCEEDED(LockState(__FILE__, __LINE__, LOCK_CDROM, 5000, &m_workers[WORKER_DRV]))) {
    CCDHal* cd = m_pActiveCD;
    // The medium lock, which the LockDrive setting may have put on, has to go first, as a locked
    // drive refuses to eject.
    auto driveEject = [cd] {
      cd->PreventMediumRemoval(0);
      return cd->EjectMedium();
    };
    if (RecordingSetting("UseOldEject") != 0) {
      hr = driveEject();
    } else {
      // The system lets go of the disc first; the drive's own eject is the fallback.
      hr = EjectMediaNT(root);
      if (FAILED(hr)) hr = driveEject();
    }
    if (SUCCEEDED(hr)) m_discLoaded = 0;
    UnlockState(LOCK_CDROM);
  }
  RemoveQueuedTrayCommands();
  AudioTrace(SUCCEEDED(hr) ? "CD Ejected successfully.\n" : "Error ejecting CD.\n");
  return hr;
}

HRESULT CAudioComposer::IMM_SetActiveCDROM(LONG deviceId) {
  LONG current = 0;
  // Choosing the active drive again keeps it open and only resets its state, so that the next poll
  // sees a change and reports the disc anew.
  if (SUCCEEDED(GetActiveCDROM(&current)) && current == deviceId) {
    ClearToc();
    m_cdState = ERROR_DETECTED;
    AudioTrace("CAudioComposer::IMM_SetActiveCDROM: m_cdState = ERROR_DETECTEDE\n");
    return S_OK;
  }
  constexpr int kEveryWorker = 0x7E;
  if (FAILED(LockState(__FILE__, __LINE__, kEveryWorker, 5000, nullptr))) return E_FAIL;
  // The pointer is taken out under the mutex and released outside it. MonitorStep uses m_pActiveCD
  // without the mutex and relies on the workers being held during this swap.
  CCDHal* old = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_dataMutex);
    old = m_pActiveCD;
    m_pActiveCD = nullptr;
    m_activeInfo.Clear();
  }
  if (old) old->Release();
  CCDHal* cd = m_bus ? CCDHal::Create(m_bus, deviceId) : nullptr;
  // The former drive is already gone here, so a failure leaves no active drive and the monitor
  // idles until another one is chosen.
  if (!cd) {
    UnlockState(kEveryWorker);
    return E_FAIL;
  }
  CDROMInfo info;
  cd->GetCDROMInfo(&info);
  {
    // Pointer, drive info and an empty table change together, so a reader under the mutex cannot
    // pair one drive with another's data.
    std::lock_guard<std::mutex> guard(m_dataMutex);
    m_pActiveCD = cd;
    m_activeInfo = info;
    m_toc.clear();
  }
  m_cdState = ERROR_DETECTED;
  m_mediaArrived = 1;
  UnlockState(kEveryWorker);
  return S_OK;
}
