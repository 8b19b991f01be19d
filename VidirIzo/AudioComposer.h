// The audio engine: one process-wide object that owns the CD drives, the sound output, the
// playing, queued and ripping graphs, a text command queue and six worker threads that move
// the audio. Long operations are queued as command lines and carried out by the command
// worker; their outcome is posted to one notify window.
#pragma once

#include "Argv.h"
#include "Thread.h"
#include "VidirIzo/AspiBus.h"
#include "VidirIzo/AudioPipeline.h"
#include "VidirIzo/CDHal.h"
#include "VidirIzo/OwnedLock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The message number the main window registers for engine events.
constexpr UINT WM_AUDIO_NOTIFY = 0x722;

// Event codes (wParam of the notify message).
enum AudioEvent : int {
  PLAY_PROGRESS = 10,
  RIP_PROGRESS = 11,
  RIP_FINISHED = 12,
  MEDIA_CHANGE = 13,
  PLAYBACK_REACHED_END = 17,
  PLAYBACK_REACHED_START = 18,
  PLAYBACK_ABORTED = 19,
  RIP_ABORTED = 20,
  PLAYBACK_QUEUE_NEXT = 100,
};

// CD states (lParam of MEDIA_CHANGE).
enum CDState : int {
  DRIVE_READY = 0,
  SPINNING_UP = 1,
  NO_DISC_IN_PLAYER = 2,
  ERROR_DETECTED = 3,
};

// Busy bits: the active drive's own lock and the workers' locks.
constexpr int LOCK_CDROM = 0x01;
constexpr int LOCK_CDMONITOR = 0x02;
constexpr int LOCK_PLAYPROD = 0x04;
constexpr int LOCK_PLAYCONS = 0x08;
constexpr int LOCK_RIPPROD = 0x10;
constexpr int LOCK_RIPCONS = 0x20;
constexpr int LOCK_DRV = 0x40;

struct ComposerWorker {
  Thread thread;
  PumpArg hold{PUMP_RUN};
  COwnedLock lock;

  // The worker at the other end of a graph wakes this one when it has made room or data,
  // so that a fast pipeline does not wait out a whole period between its two sides.
  void Wake() {
    {
      std::lock_guard<std::mutex> g(wakeMutex);
      woken = true;
    }
    wake.notify_one();
  }
  void Nap(int ms) {
    std::unique_lock<std::mutex> g(wakeMutex);
    wake.wait_for(g, std::chrono::milliseconds(ms), [&] { return woken; });
    woken = false;
  }
  std::mutex wakeMutex;
  std::condition_variable wake;
  bool woken = false;

  // Several callers may want the worker held at once (a stop on the user's thread while the
  // CD monitor polls): the worker runs again only when the last of them lets go.
  void RaiseHold() {
    std::lock_guard<std::mutex> g(holdMutex);
    LONG running = PUMP_RUN;
    if (holders++ == 0) hold.compare_exchange_strong(running, PUMP_HELD);
  }
  // `resume`: run again even if the worker was told to stop meanwhile (the end of a drive test).
  void DropHold(bool resume) {
    std::lock_guard<std::mutex> g(holdMutex);
    if (holders > 0 && --holders > 0) return;
    LONG held = PUMP_HELD;
    if (resume)
      hold = PUMP_RUN;
    else
      hold.compare_exchange_strong(held, PUMP_RUN);
  }
  std::mutex holdMutex;
  int holders = 0;
};

class CAudioComposer {
 public:
  virtual LONG AddRef();
  virtual LONG Release();
  virtual HRESULT AddMessage(const char* command);
  virtual HRESULT SetNotifyWindow(HWND window, UINT message);
  // The window the events go to (null: none).
  HWND NotifyWindow() const { return m_notifyWnd.load(); }
  virtual HRESULT Dump(std::string& out);
  virtual BOOL HasValidCDDrive();
  virtual HRESULT EnumerateCDROMs(std::vector<CDROMInfo>& drives);
  virtual HRESULT IMM_SetActiveCDROM(LONG deviceId);
  virtual HRESULT GetActiveCDROM(LONG* deviceId);
  virtual HRESULT CDROMNeedsEvaluation();
  virtual HRESULT EvaluateCDROM();
  virtual BOOL IsDiskPresent();
  virtual BOOL IsDriveReady();
  virtual HRESULT GetTrackTable(std::vector<CDTrackInfo>& tracks);
  virtual HRESULT EnablePolling(int enable);
  virtual HRESULT OnCDDeviceArrival();
  virtual HRESULT OnCDDeviceRemoval();
  virtual HRESULT SetOutputDevice(int deviceIndex);
  virtual HRESULT PlayStop();
  virtual double PlayPosMS();
  virtual HRESULT RipStop();
  virtual HRESULT AbortRipTest();
  virtual ~CAudioComposer();

  // The busy bits: raise the hold flags of the masked workers, then take their locks (and the
  // drive's) in the fixed order. `owner` is the worker asking, null for outside callers.
  HRESULT LockState(const char* file, int line, int mask, long timeoutMs, ComposerWorker* owner);
  void UnlockState(int mask);

  // For tests and diagnosis.
  int GetCDState() const { return m_cdState.load(); }
  int QueuedCommandCount();
  std::vector<std::string> QueuedCommands();

 private:
  friend CAudioComposer* GetAudioComposer();
  CAudioComposer();
  CAudioComposer(const CAudioComposer&) = delete;
  CAudioComposer& operator=(const CAudioComposer&) = delete;

  HRESULT Init();
  void Shutdown();

  // Events.
  void Notify(int code, LPARAM value);
  void PostPlayProgress(int seconds);
  void PostRipProgress(int seconds);
  // The end (progress at the length) or the start (progress 0) of the playing source.
  void PostReached(IAudioGraph* play, bool end);

  // Graph members: each pointer holds one reference; swapped under m_graphMutex so that a
  // reader can take a reference of its own.
  IAudioGraph* TakeGraph(IAudioGraph* const& member);
  void SetGraph(IAudioGraph*& member, IAudioGraph* graph);  // takes over graph's reference
  bool IsGraph(IAudioGraph* const& member, IAudioGraph* graph);
  void ReleasePlayGraphs();
  // The queued graph becomes the audible one once the playing one is gone.
  void PromoteQueued();
  void RememberFailed(IAudioGraph*& failed, IAudioGraph* graph);
  void ForgetFailed(IAudioGraph*& failed, IAudioGraph* current);

  // Command queue.
  HRESULT LockQueue(long timeoutMs);
  // Removes every queued line that begins with one of the prefixes (exact case).
  void RemoveQueued(std::initializer_list<const char*> prefixes);
  // Removes (and traces) every queued line `drop` picks.
  void RemoveQueuedIf(const std::function<bool(const char*)>& drop);
  bool NextCommand(std::string& line);
  void ExecuteCommand(const std::string& line);

  // Workers.
  using Step = int (CAudioComposer::*)(ComposerWorker& worker);
  void PumpWorkerMain(ComposerWorker& worker, Step step);
  void MonitorMain();
  int PlayProducerStep(ComposerWorker& worker);
  int PlayConsumerStep(ComposerWorker& worker);
  int RipProducerStep(ComposerWorker& worker);
  int RipConsumerStep(ComposerWorker& worker);
  int CommandStep(ComposerWorker& worker);
  void MonitorStep(ComposerWorker& worker);

  // Play and rip logic (command worker).
  IAudioGraph* CreatePlayGraph(const std::string& source);
  HRESULT IMM_PlaySource(const std::string& source, int queue, double start);
  HRESULT IMM_PlaySeek(double seconds, int scanning);
  HRESULT PlayScan(double step, double factor);
  HRESULT PumpScan(PumpArg* hold);
  HRESULT IMM_RipSource(const std::string& source, const std::string& target);
  void DoRipTest();
  void DiscVanished(const char* trace);
  void EndOfGraphs(ComposerWorker& worker);

  // Tray.
  HRESULT IMM_LoadCD();
  HRESULT IMM_EjectCD();
  void RemoveQueuedTrayCommands();
  void ClearToc();

  ComposerWorker& Worker(int bit);

  std::atomic<LONG> m_refs{0};
  std::atomic<HWND> m_notifyWnd{nullptr};
  std::atomic<UINT> m_notifyMsg{0};
  std::atomic<int> m_lastPlayProgress{-1};
  std::atomic<int> m_lastRipProgress{-1};
  int m_queueNextCount = 0;

  CASPIBus* m_bus = nullptr;
  CCDHal* m_pActiveCD = nullptr;  // changed under mask 126 and m_dataMutex
  CCDHal* m_lockedCD = nullptr;   // the drive whose lock the busy bits hold (one reference)
  std::atomic<int> m_cdState{ERROR_DETECTED};
  DWORD m_lastPoll = 0;
  std::atomic<int> m_pollingEnabled{1};

  IAudioConsumer* m_soundOut = nullptr;
  std::atomic<int> m_discLoaded{0};

  // The drive records and the TOC cache are read from the callers' thread.
  std::mutex m_dataMutex;
  CDROMInfo m_activeInfo;
  std::vector<CDROMInfo> m_drives;
  std::vector<CDTrackInfo> m_toc;

  int m_readyCountdown = -1;
  std::atomic<int> m_mediaArrived{1};

  std::mutex m_graphMutex;
  IAudioGraph* m_pPlayGraph = nullptr;
  std::atomic<double> m_scanStep{0.0};
  std::atomic<double> m_scanFactor{0.0};
  DWORD m_dwScanTime = 0;
  IAudioGraph* m_pNextPlayGraph = nullptr;
  int m_queueNextArmed = 1;
  std::atomic<int> m_playProdBusy{0};
  IAudioGraph* m_pRipGraph = nullptr;
  // Graphs whose producer failed (one reference each; play producer and rip producer only).
  IAudioGraph* m_playFailed = nullptr;
  IAudioGraph* m_ripFailed = nullptr;
  std::atomic<int> m_ripUsingECC{0};

  strargv m_queue;
  COwnedLock m_queueLock;

  // CD monitor, play producer, play consumer, rip producer, rip consumer, command (Drv).
  ComposerWorker m_workers[6];
};

// The process-wide engine with one added reference, made and started on first use; null when
// it cannot be made.
CAudioComposer* GetAudioComposer();

// Worker indexes in m_workers order.
enum ComposerWorkerIndex { WORKER_CDMONITOR, WORKER_PLAYPROD, WORKER_PLAYCONS, WORKER_RIPPROD, WORKER_RIPCONS, WORKER_DRV };
