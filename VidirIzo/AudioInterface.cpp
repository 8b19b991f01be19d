/*
 * Forwards the program's calls to the one engine object it holds, either as a CSV command line
 * given to AddMessage or as a direct call on the engine. Plays of tracks and files build a source
 * string and meet in PlaySource, and a track rip meets other rips in RipSource, so the command
 * line for each is put together in one place. GetAudioInterface makes the facade on first use and
 * shares it afterwards; the last Release destroys it and gives back its engine reference. Methods
 * use m_composer unchecked because GetAudioInterface returns no facade without one.
 */
#include "VidirIzo/AudioInterface.h"

#include "StrUtil.h"
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/AudioTrace.h"

#include <cinttypes>
#include <cstring>
#include <mutex>

namespace {

// Recursive because the destructor locks it again while Release, or GetAudioInterface after a
// failed start, already holds it on the same thread.
std::recursive_mutex g_interfaceMutex;
// Not a counted reference: the destructor clears it, so the next GetAudioInterface makes a new
// facade instead of returning a dead one.
CAudioInterface* g_interface = nullptr;

// The CSV line of a command and its fields; empty fields are written as nothing.
std::string CommandLine(std::initializer_list<std::string> fields) { return JoinAudioFields(fields); }

bool Empty(const char* text) { return !text || !*text; }

// The first three characters of the name's extension ("" without one).
std::string ExtensionHead(const char* file) {
  // The dot is searched for behind the last slash, so a folder name cannot supply the extension:
  // "/a.b/song" gives "". The cut to three characters makes "x.wave" count as WAV in PlayFile.
  const char* slash = std::strrchr(file, '/');
  const char* base = slash ? slash + 1 : file;
  const char* dot = std::strrchr(base, '.');
  return dot ? std::string(dot + 1).substr(0, 3) : std::string();
}

// Writes the "name()..." and "Done" traces around a facade call.
template <typename Result, typename Fn>
Result Traced(const char* name, Fn fn) {
  AudioTrace("%s()...\n", name);
  Result result = fn();
  if constexpr (std::is_same_v<Result, double>) {
    AudioTrace("Done %s\n", FixedText(result).c_str());
  } else {
    // Going through uint32_t keeps a negative result at eight digits where long has 64 bits:
    // E_FAIL prints as 0x80004005, without leading Fs from sign extension.
    AudioTrace("Done 0x%08lX\n", static_cast<unsigned long>(static_cast<std::uint32_t>(result)));
  }
  return result;
}

}  // namespace

CAudioInterface* GetAudioInterface() {
  std::lock_guard<std::recursive_mutex> guard(g_interfaceMutex);
  if (!g_interface) {
    auto* facade = new (std::nothrow) CAudioInterface();
    if (!facade) return nullptr;
    g_interface = facade;
    facade->m_composer = GetAudioComposer();
    if (!facade->m_composer) {
      // The destructor also resets g_interface, so a later call starts over and can still succeed.
      delete facade;
      return nullptr;
    }
  }
  // m_refs starts at 0, so the first caller's reference makes it 1. Each caller owes one Release.
  g_interface->AddRef();
  return g_interface;
}

CAudioInterface::~CAudioInterface() {
  std::lock_guard<std::recursive_mutex> guard(g_interfaceMutex);
  if (g_interface == this) g_interface = nullptr;
  if (m_composer) m_composer->Release();
  m_composer = nullptr;
}

// Takes no lock, so the caller must already own a reference that keeps the object alive.
LONG CAudioInterface::AddRef() { return ++m_refs; }

LONG CAudioInterface::Release() {
  // Held from the decrement to the end of the destructor. Otherwise GetAudioInterface could hand
  // out the facade after its count reached 0 but before g_interface was cleared. The mutex is
  // global, so it outlives the object.
  std::lock_guard<std::recursive_mutex> guard(g_interfaceMutex);
  // The new count is kept in a local because m_refs is gone after the delete.
  LONG n = --m_refs;
  if (n <= 0) delete this;
  return n;
}

HRESULT CAudioInterface::SetNotifyWindow(HWND window, UINT message) { return m_composer->SetNotifyWindow(window, message); }

HRESULT CAudioInterface::Dump(std::string& out) { return m_composer->Dump(out); }

BOOL CAudioInterface::HasValidCDDrive() {
  return Traced<BOOL>("HasValidCDDrive", [&] { return m_composer->HasValidCDDrive(); });
}

HRESULT CAudioInterface::EnumerateCDROMs(std::vector<CDROMInfo>& drives) {
  return Traced<HRESULT>("EnumerateCDROMs", [&] {
    // Emptied first so that drives from an earlier call do not stay in the list; the result is
    // S_OK whatever the engine finds.
    drives.clear();
    m_composer->EnumerateCDROMs(drives);
    return S_OK;
  });
}

HRESULT CAudioInterface::SetActiveCDROM(LONG deviceId) {
  AudioTrace("SetActiveCDROM(%ld)...\n", static_cast<long>(deviceId));
  HRESULT hr = m_composer->IMM_SetActiveCDROM(deviceId);
  // A newly chosen drive gets its tray closed.
  if (SUCCEEDED(hr)) m_composer->AddMessage("LoadCD");
  AudioTrace("Done 0x%08lX\n", static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
  return hr;
}

HRESULT CAudioInterface::GetActiveCDROM(LONG* deviceId) {
  AudioTrace("GetActiveCDROM()...\n");
  HRESULT hr = m_composer->GetActiveCDROM(deviceId);
  // *deviceId is read only after a success with a non-null pointer; otherwise the trace shows -1.
  AudioTrace("Done %ld\n", SUCCEEDED(hr) && deviceId ? static_cast<long>(*deviceId) : -1L);
  return hr;
}

HRESULT CAudioInterface::CDROMNeedsEvaluation() {
  return Traced<HRESULT>("CDROMNeedsEvaluation", [&] { return m_composer->CDROMNeedsEvaluation(); });
}

HRESULT CAudioInterface::EvaluateCDROM() {
  return Traced<HRESULT>("EvaluateCDROM", [&] { return m_composer->EvaluateCDROM(); });
}

BOOL CAudioInterface::IsDiskPresent() {
  return Traced<BOOL>("IsDiskPresent", [&] { return m_composer->IsDiskPresent(); });
}

BOOL CAudioInterface::IsDriveReady() {
  return Traced<BOOL>("IsDriveReady", [&] { return m_composer->IsDriveReady(); });
}

HRESULT CAudioInterface::LoadEjectCD() { return m_composer->AddMessage("LoadEjectCD"); }
HRESULT CAudioInterface::LoadCD() { return m_composer->AddMessage("LoadCD"); }
HRESULT CAudioInterface::EjectCD() { return m_composer->AddMessage("EjectCD"); }

HRESULT CAudioInterface::GetTrackTable(std::vector<CDTrackInfo>& tracks) {
  tracks.clear();
  return m_composer->GetTrackTable(tracks);
}

HRESULT CAudioInterface::RipUsingECC(int flag) {
  return m_composer->AddMessage(CommandLine({"RipUsingECC", std::to_string(flag)}).c_str());
}

HRESULT CAudioInterface::EnablePolling(int flag) {
  AudioTrace("EnablePolling(%d)...\n", flag);
  m_composer->EnablePolling(flag);
  AudioTrace("Done\n");
  return S_OK;
}

HRESULT CAudioInterface::OnCDDeviceArrival() {
  AudioTrace("CAudioInterface::OnCDDeviceArrival()\n");
  return m_composer->OnCDDeviceArrival();
}

HRESULT CAudioInterface::OnCDDeviceRemoval() {
  AudioTrace("CAudioInterface::OnCDDeviceRemoval()\n");
  return m_composer->OnCDDeviceRemoval();
}

HRESULT CAudioInterface::SetOutputDevice(int deviceIndex) { return m_composer->SetOutputDevice(deviceIndex); }

HRESULT CAudioInterface::PlayACDTrack(int track, int queue, double start) {
  LONG deviceId = 0;
  // The active drive is looked up now and its id written into the source, so choosing another
  // drive later does not redirect this play. Track 5 on drive 3 becomes "acd,3,5".
  if (FAILED(m_composer->GetActiveCDROM(&deviceId))) return E_FAIL;
  std::string source;
  return PlaySource(MakeACDTrackSource(source, deviceId, track).c_str(), queue, start);
}

HRESULT CAudioInterface::PlayDCDTrack(int track, int queue, double start) {
  LONG deviceId = 0;
  if (FAILED(m_composer->GetActiveCDROM(&deviceId))) return E_FAIL;
  std::string source;
  return PlaySource(MakeDCDTrackSource(source, deviceId, track).c_str(), queue, start);
}

HRESULT CAudioInterface::PlayFileAs(const char* kind, const char* file, int queue, double start) {
  if (Empty(file)) {
    AudioTrace("Ignoring CAudioInterface::Play%sFile with crap filename.\n", kind);
    return E_FAIL;
  }
  std::string source;
  // Any kind other than MP3 and WAV is treated as DSA.
  if (std::strcmp(kind, "MP3") == 0) MakeMP3FileSource(source, file);
  else if (std::strcmp(kind, "WAV") == 0) MakeWAVFileSource(source, file);
  else MakeDSAFileSource(source, file);
  return PlaySource(source.c_str(), queue, start);
}

HRESULT CAudioInterface::PlayMP3File(const char* file, int queue, double start) { return PlayFileAs("MP3", file, queue, start); }
HRESULT CAudioInterface::PlayWAVFile(const char* file, int queue, double start) { return PlayFileAs("WAV", file, queue, start); }
HRESULT CAudioInterface::PlayDSAFile(const char* file, int queue, double start) { return PlayFileAs("DSA", file, queue, start); }

HRESULT CAudioInterface::PlayFile(const char* file, int queue, double start) {
  if (Empty(file)) {
    AudioTrace("Ignoring CAudioInterface::PlayFile with crap filename.\n");
    return E_FAIL;
  }
  // The extension decides the kind, without regard to case; an unknown or absent one goes to
  // PlayDSAFile.
  const std::string ext = ExtensionHead(file);
  if (StrCmpNoCase(ext.c_str(), "MP3") == 0) return PlayMP3File(file, queue, start);
  if (StrCmpNoCase(ext.c_str(), "WAV") == 0) return PlayWAVFile(file, queue, start);
  return PlayDSAFile(file, queue, start);
}

HRESULT CAudioInterface::PlaySource(const char* source, int queue, double start) {
  if (Empty(source)) {
    AudioTrace("Ignoring CAudioInterface::PlaySource with crap filename.\n");
    return E_FAIL;
  }
  // The source is itself a CSV line, so joining quotes it into a single field:
  // PlaySource,"acd,3,5",0,0.000000. Splitting the command yields the source intact, ready to be
  // split again.
  return m_composer->AddMessage(CommandLine({"PlaySource", source, std::to_string(queue), FixedText(start)}).c_str());
}

HRESULT CAudioInterface::PlayPause() { return m_composer->AddMessage("PlayPause"); }
HRESULT CAudioInterface::PlayResume() { return m_composer->AddMessage("PlayResume"); }
// A direct engine call, unlike PlayPause and PlayResume, which add a command line.
HRESULT CAudioInterface::PlayStop() { return m_composer->PlayStop(); }

HRESULT CAudioInterface::PlaySeek(double seconds) {
  // FixedText uses a decimal point in every locale, so no decimal comma gets into the CSV line.
  return m_composer->AddMessage(CommandLine({"PlaySeek", FixedText(seconds)}).c_str());
}

HRESULT CAudioInterface::PlayScan(double step, double factor) {
  return m_composer->AddMessage(CommandLine({"PlayScan", FixedText(step), FixedText(factor)}).c_str());
}

double CAudioInterface::PlayPosMS() {
  return Traced<double>("PlayPosMS", [&] { return m_composer->PlayPosMS(); });
}

HRESULT CAudioInterface::RipDCDTrack(int track, const char* file, int format, int bitrate) {
  LONG deviceId = 0;
  if (FAILED(m_composer->GetActiveCDROM(&deviceId))) return E_FAIL;
  std::string source;
  return RipSource(MakeDCDTrackSource(source, deviceId, track).c_str(), file, format, bitrate);
}

HRESULT CAudioInterface::RipSource(const char* source, const char* file, int format, int bitrate) {
  if (Empty(source)) {
    AudioTrace("Ignoring CAudioInterface::RipSource with crap sourcename.\n");
    return E_FAIL;
  }
  std::string target;
  switch (format) {
    case RIP_FORMAT_WAV: MakeWAVFileTarget(target, file); break;
    // Both MP3 formats pass quality 0 and differ only in the vbr field, 0 here and 1 below.
    case RIP_FORMAT_MP3_CBR: MakeMP3FileTarget(target, 0, bitrate, 0, file); break;
    case RIP_FORMAT_MP3_VBR: MakeMP3FileTarget(target, 0, bitrate, 1, file); break;
    default: break;  // the engine then cannot make a writer: no rip starts
  }
  // Source and target both contain commas and get quoted: RipSource,"dcd,3,5","wav,a.wav". With an
  // unknown format the target stays empty but is still sent, as an empty last field.
  return m_composer->AddMessage(CommandLine({"RipSource", source, target}).c_str());
}

HRESULT CAudioInterface::RipStop() {
  return Traced<HRESULT>("RipStop", [&] { return m_composer->RipStop(); });
}

HRESULT CAudioInterface::RipTest() { return m_composer->AddMessage("RipTest"); }
HRESULT CAudioInterface::AbortRipTest() { return m_composer->AbortRipTest(); }
