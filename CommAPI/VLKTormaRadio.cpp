// Life cycle of the radio link: Create finds the radio and starts the frame machinery,
// Destroy stops every thread and frees what Create made.
#include "CommAPI/VLKTormaRadio.h"

#include <cstdio>

#include "CommAPI/CommAPIHiddenWindow.h"
#include "CommAPI/LinkLog.h"
#include "CommAPI/LinkState.h"
#include "VLKError.h"
#include "platform/core/Folders.h"
#include "platform/media/Mixer.h"

using namespace radio;
using namespace radio::detail;

namespace {

const char* const kUnit = "VLKTormaRadio";

// Waits up to 5 s for the frame thread to bring the link up (not when it could not start).
bool WaitForLink() {
  return WaitForLinkUp(5000, [] { return L().frameRun.load(); });
}

// After the link came up at start: enable the radio's messages, read its configuration and
// announce the link.
void AnnounceLink(LPARAM port) {
  // The configuration query follows only when enabling messages succeeded. Its text and code are
  // dropped here; the call matters because it sets the link's firmware version. The owner gets the
  // port as lParam: 0 for the USB adapter, 3 for COM3.
  if (SetMessagesOn(1)) {
    char text[5];
    int code = 0;
    GetConfiguration(text, &code);
    PostToOwner(WM_RADIO_CONNECTION_STATUS, 1, port);
  }
}

}  // namespace

VLKTormaRadio::VLKTormaRadio() = default;

VLKTormaRadio::~VLKTormaRadio() {
  // After an explicit Destroy this call returns at once, because l.radio no longer points here.
  Destroy();
  Trace("Exiting from desructor of VLKTormaRadio\n");
}

int VLKTormaRadio::Create(HWND owner, const char*) {
  Trace("VLKTORMARADIO Create called...\n");
  Link& l = L();
  // The owner window doubles as the mark that a link exists. A second Create is turned away before
  // it touches the shared state, so the running link keeps its values.
  if (l.owner.load()) {
    Trace("WARNING: Only one instance of class VLKTormaRadio allowed at once\n");
    return 0;
  }
  // The Link outlives this object, so whatever an earlier link left behind is reset before a
  // thread is started below.
  l.radio = this;
  l.comPort = 0;
  l.comOpen = false;
  l.usbInUse = true;
  l.adapterFound = false;
  l.adapterNumber = 1;
  {
    std::lock_guard<std::mutex> a(l.adapterLock);
    l.adapterPaths.clear();
  }
  l.linkUp = false;
  l.startupFinished = false;
  l.firmware = kDefaultFirmware;
  l.pump = true;
  l.awaited = 0;
  l.queryPending = false;
  l.volume = 0;
  l.volumeF = 0;
  l.ownPresetChange = false;
  l.ring.Clear();
  l.bytesReceived.Reset();
  l.responseReady.Reset();
  l.linkChanged.Reset();
  errorLog_ = std::make_unique<VLKError>(owner);
  // The link only borrows this pointer; errorLog_ keeps ownership, and Destroy unhooks it before
  // freeing the log.
  SetLinkErrorLog(errorLog_.get());
  selectedDevice_ = -1;
  mixer_.reset();
  mixerList_.reset();
  locksReady_ = 1;

  l.installDir = platform::ProgramDir();
  l.profilePath = l.installDir + "/Halvio.INI";
  l.wireLogPath = l.installDir + "/RS232.txt";
  l.wireLog = ProfileInt("Logging", "MonitorRS232", 0) != 0;
  if (l.wireLog) std::remove(l.wireLogPath.c_str());
  // A missing entry gives 0, which means no stored port and leads to the background search when no
  // USB adapter is found; 3 makes the serial branch try COM3.
  l.comPort = ProfileInt("Communications", "ComPort", 0);
  selectedDevice_ = ProfileInt("SoundCard", "SelectedDeviceID", -1);
  l.candidates = BuildComPortList();
  l.owner = owner;

  if (USBLookForHalvio(1)) {
    l.adapterFound = true;
    l.usbInUse = true;
    if (!StartProcessMessageThread()) {
      LogSystemError(kUnit, "VLKTormaRadio::Create: _beginthread failed for ProcessMessageThread");
      return 0;
    }
    // A radio that stays silent is logged but does not fail Create: the frame thread is not
    // stopped here, and no connection status is posted from this path.
    if (!WaitForLink()) {
      LogError(kUnit, "VLKTormaRadio::Create: VKR Not Found on USB");
      l.startupFinished = true;
      return 1;
    }
    AnnounceLink(0);
    l.startupFinished = true;
    return 1;
  }
  if (l.comPort != 0) {
    // The reset above presumed USB, so this is corrected before the frame thread starts.
    l.usbInUse = false;
    if (!StartProcessMessageThread()) {
      LogSystemError(kUnit, "VLKTormaRadio::Create: _beginthread failed for ProcessMessageThread");
      return 0;
    }
    if (!WaitForLink()) {
      LogError(kUnit, "VLKTormaRadio::Create: VKR Not Found on Port COM%d", l.comPort.load());
      l.startupFinished = true;
      return 1;
    }
    AnnounceLink(l.comPort);
    l.startupFinished = true;
    return 1;
  }
  // With neither adapter nor stored port, the search runs in the background and Create returns
  // without waiting for a link.
  if (!StartLookForSintorThread())
    LogSystemError(kUnit, "VLKTormaRadio Constructor: _beginthreadex failed for LookForSintorThread");
  return 1;
}

void VLKTormaRadio::Destroy() {
  Link& l = L();
  // Only the object that holds the link may tear it down. A repeated call, or one from an object
  // whose Create was refused, ends here and leaves another object's link alone.
  if (l.radio != this) return;
  Trace("VLKTormaRadio Destroy called...\n");
  l.owner = nullptr;
  l.startupFinished = false;
  // The search may start a frame thread as it ends, so it goes first.
  StopLookForSintorThread();
  StopProcessMessageThread();
  // A frame thread whose device hung up may have started a search as it ended.
  StopLookForSintorThread();
  StopMonitorUSBThread();
  StopMonitorComPortThread();
  PumpThreadMessages();
  locksReady_ = 0;
  CloseAdapter();
  l.adapterFound = false;
  {
    std::lock_guard<std::mutex> a(l.adapterLock);
    l.adapterPaths.clear();
  }
  mixerList_.reset();
  if (hidden_) {
    delete hidden_;
    hidden_ = nullptr;
    l.hidden = nullptr;
  }
  // The callback is detached while the mixer still exists, so tearing the mixer down cannot call
  // back into this object.
  if (mixer_) mixer_->SetChangeCallback(nullptr);
  mixer_.reset();
  l.linkUp = false;
  l.radio = nullptr;
  SetLinkErrorLog(nullptr);
  errorLog_.reset();
}

void VLKTormaRadio::LookForHalvio() {
  StopProcessMessageThread();
  if (!StartLookForSintorThread()) LogSystemError(kUnit, "LookForHalvio: _beginthreadex failed for LookForSintorThread");
}

int VLKTormaRadio::InitHiddenWindow() { return CreateHiddenWindow(); }

int VLKTormaRadio::CreateHiddenWindow() {
  // A second call keeps the existing window. After a failed creation hidden_ is null again, so a
  // later call retries; since the result is 1 either way, HiddenWindow() tells whether there is a
  // window.
  if (hidden_) return 1;
  hidden_ = new CCommAPIHiddenWindow(this);
  if (!hidden_->Create(L().owner.load())) {
    delete hidden_;
    hidden_ = nullptr;
    return 1;
  }
  L().hidden = hidden_;
  SelectMixer(GetCurrentMixerDevice());
  hidden_->RegisterDeviceNotify(L().owner.load());
  return 1;
}

CCommAPIHiddenWindow* VLKTormaRadio::HiddenWindow() const { return hidden_; }

// Create sets this back to true, so turning it off has to come after Create.
void VLKTormaRadio::SetPumpMessages(bool on) { L().pump = on; }
void VLKTormaRadio::SetBoundedEvents(bool on) { L().boundedEvents = on; }
void VLKTormaRadio::TakeRadioEvent(UINT msg, WPARAM* wParam, LPARAM* lParam) {
  // The full qualification is needed: the bare name would find this member and recurse.
  radio::detail::TakeRadioEvent(msg, wParam, lParam);
}
std::uint64_t VLKTormaRadio::DroppedRadioEvents() { return radio::detail::DroppedRadioEvents(); }
bool VLKTormaRadio::IsLinkUp() const { return L().linkUp; }
bool VLKTormaRadio::IsUsbInUse() const { return L().usbInUse; }
int VLKTormaRadio::ComPort() const { return L().comPort; }
int VLKTormaRadio::FirmwareVersion() const { return L().firmware; }
