/*
 * Turns the player's requests into calls on the audio interface and keeps the disc's track table
 * and play order. Callers name tracks by position in the play order, which holds the audio tracks
 * only and maps each position to an index in the table. Init has to come first; then
 * ReadTrackTable and BuildPlayOrder, in that order, before tracks can be played. Rates arrive in
 * frames and are passed on in seconds.
 */
#include "VidirIzo/CDPlayer.h"

namespace {
constexpr double kScanFactor = 1.1;
constexpr int kFramesPerSecond = 75;
// The two seconds between a track's logical address and its absolute CD time.
constexpr long kLeadInFrames = 150;
}  // namespace

CCDPlayer::~CCDPlayer() {
  if (m_audio) m_audio->Release();
}

// May be called again: the earlier interface is released first. On failure m_audio is null, which
// the other methods test for.
int CCDPlayer::Init(HWND window, UINT message) {
  if (m_audio) m_audio->Release();
  m_audio = GetAudioInterface();
  if (!m_audio) return 0;
  m_audio->SetOutputDevice(-1);
  m_audio->SetNotifyWindow(window, message);
  if (m_host) m_host->SetAudioEventReceiver(this);
  m_scanRate = 0;
  return 1;
}

void CCDPlayer::Close() {
  if (m_audio) m_audio->Release();
  m_audio = nullptr;
  m_tracks.clear();
  m_playOrderCount = 0;
  m_scanRate = 0;
}

int CCDPlayer::SetAnalogPlayback(int flag) { return m_analog = flag; }

// The play order is not touched here, yet it holds indexes into this table, so BuildPlayOrder has
// to follow a new reading.
HRESULT CCDPlayer::ReadTrackTable() {
  if (!m_audio) {
    m_tracks.clear();
    return E_FAIL;
  }
  return m_audio->GetTrackTable(m_tracks);
}

HRESULT CCDPlayer::ClearTrackTable() {
  m_tracks.clear();
  return S_OK;
}

int CCDPlayer::GetTrackCount() { return m_audio ? static_cast<int>(m_tracks.size()) : 0; }

int CCDPlayer::IsAudioTrack(int index) {
  if (!m_audio || index < 0 || index >= static_cast<int>(m_tracks.size())) return 0;
  return m_tracks[index].audio;
}

// A data track followed by two audio tracks gives the order 1, 2, so position 0 stands for table
// index 1.
int CCDPlayer::BuildPlayOrder() {
  m_playOrderCount = 0;
  for (size_t i = 0; i < m_tracks.size() && m_playOrderCount < kMaxPlayOrder; ++i) {
    if (m_tracks[i].audio) m_playOrder[m_playOrderCount++] = static_cast<unsigned char>(i);
  }
  return m_playOrderCount;
}

int CCDPlayer::GetPlayOrderEntry(int position) {
  if (position < 0 || position >= m_playOrderCount) return -1;
  return m_playOrder[position];
}

int CCDPlayer::GetTrackSeconds(int position) {
  const int index = GetPlayOrderEntry(position);
  // The index is checked against the table as well, since the table may have been cleared or read
  // again after the order was built.
  if (!m_audio || index < 0 || index >= static_cast<int>(m_tracks.size())) return 0;
  return m_tracks[index].length / kFramesPerSecond;
}

int CCDPlayer::GetTotalSeconds() {
  if (!m_audio) return 0;
  long frames = 0;
  // Frames are added up before dividing, so parts of seconds are not lost: two tracks of 140
  // frames give 3 seconds, not 1 + 1. Data tracks count too.
  for (const auto& track : m_tracks) frames += track.length;
  return static_cast<int>(frames / kFramesPerSecond);
}

// Lists the absolute start of each track and then the end of the last one. Starts 0 and 15000 with
// a last length of 10000 give "150 15150 25150".
std::string CCDPlayer::GetCDDBTocString() {
  std::string text;
  if (!m_audio || m_tracks.empty()) return text;
  for (const auto& track : m_tracks) {
    if (!text.empty()) text += ' ';
    text += std::to_string(track.start + kLeadInFrames);
  }
  const auto& last = m_tracks.back();
  text += ' ' + std::to_string(last.start + last.length + kLeadInFrames);
  return text;
}

int CCDPlayer::PlayTrack(int position, int queue, double start, int scanRate) {
  if (!m_audio) return 0;
  // A negative position means the track last started without queueing, and a negative start means
  // its saved start. Queued tracks do not change either value.
  if (position < 0) position = m_position;
  if (position < 0) return 0;
  if (start < 0.0) start = m_savedStart;
  const int track = GetPlayOrderEntry(position);
  if (track < 0) return 0;
  if (!queue) {
    m_savedStart = start;
    m_position = position;
  }
  HRESULT hr = m_analog ? m_audio->PlayACDTrack(track, queue, start) : m_audio->PlayDCDTrack(track, queue, start);
  if (FAILED(hr)) return 0;
  if (!queue && scanRate != 0) m_audio->PlayScan(static_cast<double>(scanRate) / kFramesPerSecond, kScanFactor);
  return 0;
}

int CCDPlayer::PlayFileOfType(const char* file, int queue, int mediaType, double start, int scanRate) {
  if (!m_audio) return 0;
  HRESULT hr;
  switch (mediaType) {
    case 1:
    case 2: hr = m_audio->PlayMP3File(file, queue, start); break;
    case 3: hr = m_audio->PlayWAVFile(file, queue, start); break;
    case 5:
    case 6: hr = m_audio->PlayDSAFile(file, queue, start); break;
    default: hr = m_audio->PlayFile(file, queue, start); break;
  }
  if (FAILED(hr)) return 0;
  if (!queue && scanRate != 0 && FAILED(m_audio->PlayScan(static_cast<double>(scanRate) / kFramesPerSecond, kScanFactor))) {
    return 0;
  }
  return 1;
}

int CCDPlayer::PlaySeek(double seconds) { return m_audio && SUCCEEDED(m_audio->PlaySeek(seconds)) ? 1 : 0; }

int CCDPlayer::PlayStop() { return m_audio && SUCCEEDED(m_audio->PlayStop()) ? 1 : 0; }

// Ends only a scan begun by StartScan, the one place that sets the rate. m_audio is used
// unchecked, so callers test it first, as PlayPause and PlayResume do.
int CCDPlayer::EndScan() {
  if (m_scanRate != 0) {
    m_audio->PlayScan(0.0, 0.0);
    m_scanRate = 0;
  }
  return 1;
}

int CCDPlayer::PlayPause() {
  if (!m_audio || FAILED(m_audio->PlayPause())) return 0;
  return EndScan();
}

int CCDPlayer::PlayResume() {
  if (!m_audio || FAILED(m_audio->PlayResume())) return 0;
  return EndScan();
}

// Unlike PlayResume, this leaves a running scan alone.
int CCDPlayer::Resume() { return m_audio && SUCCEEDED(m_audio->PlayResume()) ? 1 : 0; }

int CCDPlayer::Scan(int rateFrames) {
  if (!m_audio) return 0;
  return SUCCEEDED(m_audio->PlayScan(static_cast<double>(rateFrames) / kFramesPerSecond, kScanFactor)) ? 1 : 0;
}

int CCDPlayer::StartScan(int rateFrames) {
  if (!Scan(rateFrames)) return 0;
  m_scanRate = rateFrames;
  return 1;
}

int CCDPlayer::LoadEjectCD() { return m_audio && SUCCEEDED(m_audio->LoadEjectCD()) ? 1 : 0; }

// Adds to names without clearing it.
void CCDPlayer::GetCDDriveNames(strargv& names) {
  if (!m_audio) return;
  std::vector<CDROMInfo> drives;
  if (FAILED(m_audio->EnumerateCDROMs(drives))) return;
  for (const auto& drive : drives) names.add(drive.vendor + " " + drive.product);
}

int CCDPlayer::SelectCDDrive(int index) {
  if (!m_audio) return 0;
  std::vector<CDROMInfo> drives;
  if (FAILED(m_audio->EnumerateCDROMs(drives)) || drives.empty()) return 0;
  // An index out of range is moved to the nearest drive: with two drives, 5 becomes 1. The host is
  // told the corrected index.
  if (index < 0) index = 0;
  if (index >= static_cast<int>(drives.size())) index = static_cast<int>(drives.size()) - 1;
  m_audio->SetActiveCDROM(drives[index].deviceId);
  m_audio->RipUsingECC(m_host ? m_host->GetUseSpliceAlgorithm(-1) : 1);
  if (m_host) m_host->SetSelectedCDDrive(index);
  return 1;
}

// Takes an interface of its own for the listing and gives it back at the end. The roots keep the
// order of EnumerateCDROMs, which is also what SelectCDDrive counts by.
void CollectCDDriveLetters(strargv& roots) {
  roots.clear();
  CAudioInterface* audio = GetAudioInterface();
  if (!audio) return;
  std::vector<CDROMInfo> drives;
  audio->EnumerateCDROMs(drives);
  for (const auto& drive : drives) roots.add(FindDriveLetter(drive));
  audio->Release();
}
