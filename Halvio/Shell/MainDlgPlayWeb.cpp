// Web stations in the main window: choosing one, starting it a little later in the stream
// player, its status lines, caption and logo; and "Add Station" on the radio and web pages.
#include <strings.h>

#include <QImageReader>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Diag.h"
#include "Halvio/Controls/Dib.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Player/StreamPlayer.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "Halvio/Shell/RadioStations.h"
#include "Halvio/StationWindows/AddWebWindows.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "Halvio/Web/WebContainer.h"
#include "FilePath.h"
#include "platform/ui/Resources.h"
#include "HalvioIds.h"

using namespace playui;
namespace fs = std::filesystem;

namespace {

// A logo comes from the station directory: only a small picture is ever loaded.
constexpr std::uintmax_t kLogoMaxBytes = 1 << 20;
// Applies to each side by itself: 1024 by 1024 is accepted, 1025 by 10 is not.
constexpr int kLogoMaxSide = 1024;
// The picture shown while a station plays that has no logo of its own.
constexpr int kWebRadioLogo = 513;

// Gives null for a negative id, which stands for no station, and for an id the table no longer
// holds, so callers test the result.
CWebStationRecord* WebStationOf(int id) {
  return id < 0 ? nullptr : theApp().m_musicTables.m_webTable.Find(static_cast<RecordId>(id));
}

// Relies on the order of the state values: whatever lies from CONTACTING to SEEKING counts as
// streaming, including a state added between them.
bool Streaming(int state) { return state >= STREAM_STATE_CONTACTING && state <= STREAM_STATE_SEEKING; }

int StreamState() { return theApp().m_streamPlayer.m_state.load(); }

// The program's "Bitmaps" folder, made when missing.
std::string BitmapsFolder() {
  const std::string folder = PathString::join(theApp().m_programFolder.c_str(), "Bitmaps");
  std::error_code ec;
  // The error code keeps a failure from throwing. The path is returned all the same, and a folder
  // that could not be made shows up later as a file that is not there.
  fs::create_directories(folder, ec);
  return folder;
}

// The format must take exactly one double. "Buffering %.0f%%" with 42.4 gives "Buffering 42%", and
// a text longer than 63 characters is cut.
std::string Printf1(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The station's address failed: its backup address once, else the station cannot be found.
void OnWebStreamFailed(CControlTestDlg& d) {
  CStreamPlayer& stream = theApp().m_streamPlayer;
  d.m_webStatus = 0;
  // The count is taken before it is raised: the first failure sees 0 and may try the backup, the
  // second sees 1 and gives up. PlayWebStation sets it back to 0 for each station it starts.
  const int tries = d.m_webRetryCount++;
  if (tries == 0) {
    stream.Close();
    CWebStationRecord* station = d.m_playingWebStation >= 0 ? WebStationOf(d.m_playingWebStation) : WebStationOf(d.m_chosenWebStation);
    // If the player will not open, or the station is gone or has no backup address, control falls
    // through to the error below.
    if (SUCCEEDED(stream.Open(d.GetSafeHwnd(), WM_STREAM_NOTIFY)) && station && !station->BackupUrl().empty()) {
      d.SetLabelText(IDC_DISPLAY_TRACK, "Please Wait, Loading Backup");
      // The backup takes the first address's place here, so that the address which really plays is
      // the one recorded as a recent clip.
      d.m_webClipToRecord = station->BackupUrl();
      stream.OpenURL(station->BackupUrl().c_str());
      // Opening alone plays nothing: the backup is begun as the first address was.
      stream.Begin();
      return;
    }
  }
  d.StopWebStream();
  d.SetLabelText(IDC_DISPLAY_TRACK, "Error: Can't find station");
}

}  // namespace

// Lights the web presets that hold station `id` and tells the radio which they are.
void CControlTestDlg::LightWebPresetsOf(int id) {
  // Bit n - 1 stands for preset n: a station held in presets 1 and 3 gives 1 + 4 = 5. Presets of
  // other stations are not switched off, so SelectWebStation does that first. A negative id lights
  // none and posts 0.
  int mask = 0;
  for (int n = 1; n <= 6; ++n) {
    const WebPreset& p = m_webPresets[n - 1];
    if (id >= 0 && p.kind == kWebPresetStation && static_cast<int>(p.value) == id) {
      LightPreset(n, TRUE);
      mask |= 1 << (n - 1);
    }
  }
  PostPresetLights(mask);
}

void CControlTestDlg::SetStationLogo(CDib* logo) {
  // Takes ownership of the picture and deletes the one before it. The button holds only a plain
  // pointer, which is therefore replaced at once.
  m_stationLogo.reset(logo);
  if (CVlkButton* b = Button(IDC_DISPLAY_PANEL)) {
    b->m_linkIcon = m_stationLogo.get();
    b->Invalidate();
  }
  if (!logo) m_logoState = 0;
}

void CControlTestDlg::ShowLogoResource(int id) {
  auto dib = std::make_unique<CDib>();
  if (!dib->LoadResource(static_cast<UINT>(id))) dib.reset();
  SetStationLogo(dib.release());
  // Set after SetStationLogo, which puts the state to 0 when there is no picture. A resource that
  // did not load is still noted by its id.
  m_logoState = id;
}

BOOL CControlTestDlg::ShowLogoFile(const std::string& path) {
  std::error_code ec;
  const auto bytes = fs::file_size(path, ec);
  QImageReader reader(QString::fromStdString(path));
  // QImageReader can take the size from the picture's header, so the sides are known before the
  // picture itself is decoded.
  const QSize size = reader.size();
  auto dib = std::make_unique<CDib>();
  // The tests run from left to right and LoadFile comes last, so a file above 1,048,576 bytes or
  // with a side above 1024 is turned down unloaded. On failure the logo on display stays.
  if (ec || bytes > kLogoMaxBytes || !size.isValid() || size.width() > kLogoMaxSide || size.height() > kLogoMaxSide ||
      !dib->LoadFile(path)) {
    CommentPrintf("CControlTestDlg::ShowLogoFile: '%s' is not a usable picture\n", path.c_str());
    return FALSE;
  }
  SetStationLogo(dib.release());
  m_logoState = kLogoFromFile;
  return TRUE;
}

// The station's own logo from "Bitmaps", or its download queued when the file is not there.
void CControlTestDlg::ShowOrFetchLogo(const CWebStationRecord& station) {
  // The logo's name is station data, so it passes through SafeFileName before it becomes part of a
  // path.
  const std::string path = PathString::join(BitmapsFolder().c_str(), SafeFileName(station.LogoFile()).c_str());
  std::error_code ec;
  if (fs::exists(path, ec)) ShowLogoFile(path);
  else theApp().m_webQueue.QueueBitmap(station.id, station.LogoFile().c_str(), path.c_str());
}

void CControlTestDlg::UpdateStationCaption(BOOL keepTitleLine) {
  std::string text = LoadStringResource(IDS_APP_TITLE);
  // The chosen station goes before the playing one, and the playing one is used only when none is
  // chosen.
  CWebStationRecord* station = m_chosenWebStation >= 0 ? WebStationOf(m_chosenWebStation) : WebStationOf(m_playingWebStation);
  if (station) {
    text += " - " + station->name;
    SetLabelText(IDC_DISPLAY_ALBUM, station->name);
    // Callers pass TRUE when the track line holds a message such as "Please Wait, Loading
    // Station", which the location would overwrite.
    if (!keepTitleLine) SetLabelText(IDC_DISPLAY_TRACK, station->Location());
    if (!station->Category().empty()) {
      text += " - " + station->Category();
      SetLabelText(IDC_DISPLAY_LEGEND, station->Category());
    }
  }
  m_caption = text;
  // While m_captionTicks is positive the window keeps the caption it has; the new one waits in
  // m_caption.
  if (m_captionTicks <= 0) SetWindowText(m_caption);
  PumpMessages();
}

void CControlTestDlg::SelectWebStation(int id) {
  auto& app = theApp();
  // All six go off first, because LightWebPresetsOf only lights.
  for (int n = 1; n <= 6; ++n) LightPreset(n, FALSE);
  LightWebPresetsOf(id);
  // Choosing the station that is already streaming does not interrupt it; only the preset lights
  // were brought up to date.
  if (Streaming(StreamState()) && id == m_playingWebStation) return;
  m_webStationSet = 9;
  app.m_streamPlayer.Close();
  SetLabelText(IDC_RECORD_STATUS, LoadStringResource(IDS_STOPPED));
  SetLabelText(IDC_PLAY_STATUS, "");
  // The station is only noted here; PlayWebStation opens it. That method returns when the chosen
  // station equals the playing one, so the playing id must be cleared for a stopped station to
  // start again.
  m_playingWebStation = -1;
  m_chosenWebStation = id;
  // No choice is not written to the profile, so the station remembered from before is kept.
  if (id < 0) return;
  app.WriteProfileInt("PriorWebState", "Item", id);
  if (CWebStationRecord* station = WebStationOf(id)) {
    // Kept for later: the track line shows this text once the stream plays, in place of the
    // waiting message.
    m_webStationText = station->Location();
    UpdateStationCaption(TRUE);
  }
}

void CControlTestDlg::PlayWebStation() {
  auto& app = theApp();
  if (m_chosenWebStation < 0 || m_chosenWebStation == m_playingWebStation) return;
  m_playingWebStation = m_chosenWebStation;
  CWebStationRecord* station = WebStationOf(m_playingWebStation);
  if (!station) return;
  LightWebPresetsOf(m_playingWebStation);
  m_webStationText = station->Location();
  UpdateStationCaption(TRUE);
  CStreamPlayer& stream = app.m_streamPlayer;
  stream.Close();
  const bool engine = SUCCEEDED(stream.Open(GetSafeHwnd(), WM_STREAM_NOTIFY));
  // Gives this station its own single try at a backup address.
  m_webRetryCount = 0;
  SetLabelText(IDC_DISPLAY_TRACK, app.m_webRadioUnavailable && !engine ? "RealPlayer not installed" : "Please Wait, Loading Station");
  // The lookup's answer comes later through TakeStationUrlResult, which stores it as the backup
  // address OnWebStreamFailed turns to.
  app.m_webRedirect.QueueLookup(station->id, station->url.c_str());
  // Held until the stream really plays; only then is the address recorded as a recent clip.
  m_webClipToRecord = station->url;
  stream.OpenURL(station->url.c_str());
  EnableControl(IDC_WEB_STOP, TRUE);
  EnableControl(IDC_WEB_PLAY, FALSE);
  // Opening the address starts nothing by itself; Begin does, so it comes last.
  stream.Begin();
  EnableControl(IDC_EDIT_STATION, station->supplier.empty());
  if (station->LogoFile().empty()) {
    SetStationLogo(nullptr);
    if (CVlkButton* b = Button(IDC_DISPLAY_PANEL)) b->SetWindowText("");
    UpdateStationCaption(TRUE);
    return;
  }
  ShowOrFetchLogo(*station);
  UpdateStationCaption(TRUE);
}

LRESULT CControlTestDlg::OnWebStreamStatus(WPARAM kind, LPARAM) {
  auto& app = theApp();
  CStreamPlayer& stream = app.m_streamPlayer;
  // A failure is handled before the page is looked at, so the backup is tried even when the user
  // has gone to another page. Other kinds only prompt a look at the player's state, which is why
  // this file also calls the method directly with zeros to refresh the labels.
  if (kind == 1) {
    OnWebStreamFailed(*this);
    return 0;
  }
  if (app.m_page != kPageWeb || m_playingWebStation < 0) return 0;
  // Stations without a logo of their own show the web radio picture once data flows.
  auto defaultLogo = [&] {
    if (m_logoState != 0 && m_logoState < kLogoFromFile) return;
    ShowLogoResource(kWebRadioLogo);
    UpdateStationCaption(TRUE);
  };
  switch (stream.m_state.load()) {
    case STREAM_STATE_NONE:
      m_webStatus = 0;
      SetLabelText(IDC_RECORD_STATUS, LoadStringResource(IDS_STOPPED));
      SetLabelText(IDC_PLAY_STATUS, "");
      SetLabelText(IDC_ALBUM_TOTAL, "");
      HidePositionBar(*this);
      if (app.m_webRadioUnavailable && !stream.m_engine) SetLabelText(IDC_DISPLAY_TRACK, "RealPlayer not installed");
      break;
    case STREAM_STATE_STOPPED:
      m_webStatus = 0;
      SetLabelText(IDC_RECORD_STATUS, LoadStringResource(IDS_STOPPED));
      SetLabelText(IDC_PLAY_STATUS, "");
      StopWebStream();
      break;
    case STREAM_STATE_CONTACTING:
      // Set on the first contact notice, so that repeated ones do not write the same labels again.
      // The other states put it back to 0.
      if (m_webStatus) break;
      m_webStatus = 1;
      SetLabelText(IDC_RECORD_STATUS, LoadStringResource(IDS_CONTACTING));
      SetLabelText(IDC_PLAY_STATUS, "");
      SetLabelText(IDC_DISPLAY_TRACK, "Please Wait, Loading Station");
      SetLabelText(IDC_ALBUM_TOTAL, "");
      HidePositionBar(*this);
      break;
    case STREAM_STATE_BUFFERING: {
      m_webStatus = 0;
      SetLabelText(IDC_RECORD_STATUS, Printf1("Buffering %.0f%%", stream.m_bufferingPercent.load()));
      SetLabelText(IDC_ALBUM_TOTAL, "");
      if (m_logoState == 0 || m_logoState >= kLogoFromFile) {
        defaultLogo();
        SetLabelText(IDC_DISPLAY_TRACK, "Please Wait, Loading Station");
        app.WriteProfileInt("General", "EverSeenInternet", 1);
      }
      HidePositionBar(*this);
      break;
    }
    case STREAM_STATE_PLAYING: {
      m_webStatus = 0;
      // The address that plays is offered again when the user adds a web station.
      if (!m_webClipToRecord.empty()) {
        if (CWebStationRecord* station = WebStationOf(m_playingWebStation)) AddRecentClip(station->name, m_webClipToRecord);
        // Emptied once recorded: the playing state is reported again and again, but each start
        // adds one recent clip.
        m_webClipToRecord.clear();
      }
      // The bandwidth is in bits per second: 128000 reads "Playing 128.0kbps".
      SetLabelText(IDC_RECORD_STATUS, Printf1("Playing %.1fkbps", stream.m_currentBandwidth.load() * 0.001));
      defaultLogo();
      SetLabelText(IDC_PLAY_STATUS, LoadStringResource(stream.m_channels.load() == 2 ? IDS_STEREO : IDS_MONO));
      // The label is written only when it differs, as this runs with each report while playing.
      if (CSkinStatic* title = Label(IDC_DISPLAY_TRACK); title && title->GetText() != m_webStationText) SetLabelText(IDC_DISPLAY_TRACK, m_webStationText);
      const std::uint32_t length = stream.m_length.load(), position = stream.m_position.load();
      ILibraryHost& host = LibraryHost();
      // A length of 0 means a live stream, which has no end to show and sets no position bar.
      if (length) {
        // Milliseconds are rounded to the nearest second: 61600 gives 62. The live branch below
        // cuts instead, so the same position gives 61.
        const int at = static_cast<int>(position * 0.001 + 0.5), end = static_cast<int>(length * 0.001 + 0.5);
        SetLabelText(IDC_ALBUM_TOTAL, host.FormatPlayTime(at) + "/" + host.FormatPlayTime(end));
        m_streamLengthMs = static_cast<int>(length);
        SetPositionBar(*this, end, at, true);
      } else {
        SetLabelText(IDC_ALBUM_TOTAL, host.FormatPlayTime(static_cast<int>(position / 1000)) + " Live");
      }
      break;
    }
    case STREAM_STATE_PAUSED:
      m_webStatus = 0;
      SetLabelText(IDC_RECORD_STATUS, LoadStringResource(IDS_PAUSED));
      SetLabelText(IDC_ALBUM_TOTAL, "");
      break;
    case STREAM_STATE_SEEKING:
      m_webStatus = 0;
      SetLabelText(IDC_RECORD_STATUS, LoadStringResource(IDS_SEEKING));
      SetLabelText(IDC_ALBUM_TOTAL, "");
      break;
    default:
      break;
  }
  return 0;
}

void CControlTestDlg::OnSelchangeStationList() {
  auto& app = theApp();
  CStationGrid* grid = StationList();
  const bool selected = grid && grid->GetSafeHwnd() && grid->GetSelectedCount() > 0;
  EnableControl(IDC_PLAY_SELECTION, selected);
  // A radio station can be made a preset only with the radio there; the web list has no such
  // condition.
  EnableControl(IDC_SET_PRESET, app.m_connected && GetPagePreset() > 0 && selected);
  EnableControl(IDC_DELETE_STATION, selected);
  EnableControl(IDC_EDIT_STATION, selected);
  auto* s = grid && grid->GetSafeHwnd() ? dynamic_cast<CStationRecord*>(grid->RowRecord(grid->currentRow)) : nullptr;
  SetStationLink(s ? s->HomePage() : std::string());
  ShowRecordingStatus();
}

void CControlTestDlg::OnSelchangeWebList() {
  auto& grid = m_webGrid;
  const bool selected = grid.GetSafeHwnd() && grid.GetSelectedCount() > 0;
  EnableControl(IDC_PLAY_SELECTION, selected);
  EnableControl(IDC_DELETE_STATION, selected);
  EnableControl(IDC_SET_PRESET, GetPagePreset() > 0 && selected);
  auto* station = grid.GetSafeHwnd() ? dynamic_cast<CWebStationRecord*>(grid.RowRecord(grid.currentRow)) : nullptr;
  // Without a station in the current row, its link and Edit go off and the display keeps what it
  // shows.
  if (!station) {
    m_infoLink.EnableWindow(FALSE);
    EnableControl(IDC_EDIT_STATION, FALSE);
    return;
  }
  SetStationLink(station->HomePage());
  ShowRecordingStatus();
  EnableControl(IDC_EDIT_STATION, station->supplier.empty());
  // While a stream runs, the display belongs to the station being heard, so selecting another row
  // goes no further.
  if (Streaming(StreamState())) return;
  for (int n = 1; n <= 6; ++n) LightPreset(n, FALSE);
  // Nothing plays yet: the id is set because OnWebStreamStatus leaves the labels alone when it is
  // negative.
  m_playingWebStation = static_cast<int>(station->id);
  if (!station->LogoFile().empty()) ShowOrFetchLogo(*station);
  UpdateStationCaption(FALSE);
  OnWebStreamStatus(0, 0);
}

// "Add Station" on the AM and FM pages stores the tuned station; on the web page it runs the
// add-web-station wizard.
void CControlTestDlg::AddStationOfPage() {
  auto& app = theApp();
  if (app.m_page == kPageWeb) {
    // Stopped before the wizard opens, and not started again if the wizard is cancelled.
    StopWebStream();
    CAddWeb wizard(this);
    if (wizard.DoModal() != IDOK) return;
    auto& table = app.m_musicTables.m_webTable;
    // The record is made only after OK, so a cancelled wizard leaves nothing in the table.
    auto* r = table.New();
    r->name = wizard.m_fields.name;
    r->Category() = wizard.m_fields.category;
    r->Location() = wizard.m_fields.location;
    r->Other() = wizard.m_fields.other;
    r->url = wizard.m_fields.url;
    r->HomePage() = wizard.m_fields.homePage;
    table.AddRecord(r, 0);
    table.MarkChanged();
    if (m_webGrid.GetSafeHwnd()) m_webGrid.Refresh(FALSE);
    return;
  }
  if (app.m_page != kPageAM && app.m_page != kPageFM) return;
  const BOOL fm = app.m_page == kPageFM;
  IPCRecord tuner(VM_GetTunerFreqType);
  int kHz = -1;
  // The radio has to answer with a frequency; a failed message or a value left at -1 ends in a
  // beep.
  if (app.SendRadioMessage(&tuner, &kHz) != S_OK || kHz < 0) {
    // No tuned station to store.
    MessageBeep(0);
    return;
  }
  CAddRadioStation dialog(FALSE, fm, StationList(), this);
  // Divided, not multiplied by 0.001: the nearest double to the frequency prints as itself.
  dialog.m_frequency = fm ? kHz / 1000.0 : kHz;
  if (dialog.DoModal() != IDOK) return;
  CRadioStationTables& tables = RadioStationTables();
  auto* r = tables.m_master.New();
  r->Name() = dialog.m_name;
  r->Location() = dialog.m_location;
  r->Other() = dialog.m_other;
  r->callSign = dialog.m_stationId;
  r->category = dialog.m_category;
  r->HomePage() = dialog.m_homePage;
  r->Zip() = app.GetProfileString("Locations", "CurrentZIP", "");
  // MHz to kHz: 101.1 is 101100, never 101099 by a binary fraction.
  r->frequency = static_cast<int>(std::lround(fm ? dialog.m_frequency * 1000 : dialog.m_frequency));
  tables.m_master.AddRecord(r, 0);
  tables.m_master.MarkChanged();
  // The new station is in the master table by now, so the lists read from here on can include it.
  LoadZipStations();
  ReadRadioPresets(0);
  // Shows kHz, where the tuner stands, and not the frequency typed in the dialog, which may
  // differ.
  ShowStation(fm, kHz, 0);
}

// The station directory found a station's stream address: it becomes the backup address.
void CControlTestDlg::TakeStationUrlResult() {
  auto& app = theApp();
  std::uintptr_t id = 0;
  std::string url;
  if (!app.m_webRedirect.PeekResult(id, url)) return;
  // The station may have been deleted since the lookup was queued, and an empty answer must not
  // wipe out a backup address already known.
  if (CWebStationRecord* station = WebStationOf(static_cast<int>(id)); station && !url.empty()) {
    station->BackupUrl() = url;
    app.m_musicTables.m_webTable.MarkChanged();
    CommentPrintf("Backup URL located = '%s\n", url.c_str());
  }
  // Removed even when it could not be used; otherwise the same result would be met at the next
  // call.
  app.m_webRedirect.RemoveResult();
  app.WriteProfileInt("General", "EverSeenInternet", 1);
}

// A logo download finished: shown when it is the chosen station's.
void CControlTestDlg::TakeWebLogoDownload() {
  auto& app = theApp();
  std::uintptr_t id = 0;
  std::string path;
  if (!app.m_webQueue.PeekFinished(id, path)) return;
  CWebStationRecord* chosen = WebStationOf(m_chosenWebStation);
  CWebStationRecord* loaded = WebStationOf(static_cast<int>(id));
  // File names are compared, not ids, so a logo fetched for one station also serves a chosen
  // station that names the same file. ShowLogoFile stands last and loads nothing unless the names
  // match.
  if (chosen && loaded && !chosen->LogoFile().empty() && strcasecmp(chosen->LogoFile().c_str(), loaded->LogoFile().c_str()) == 0 &&
      ShowLogoFile(path)) {
    UpdateStationCaption(TRUE);
    CommentPrintf("Web bitmap '%s' dowloaded\n", path.c_str());
  }
  // The finished download is taken off the queue whether or not it was shown.
  app.m_webQueue.RemoveFinished();
  app.WriteProfileInt("General", "EverSeenInternet", 1);
}

// The station the web page stood on becomes the list's selection; without auto-play it is only
// made ready, so that "Play station" and the radio's Play key start it.
void CControlTestDlg::SelectPriorWebStation(BOOL autoPlay) {
  auto& app = theApp();
  auto& grid = m_webGrid;
  if (!grid.GetSafeHwnd()) return;
  CWebStationRecord* station =
      app.m_musicTables.m_webTable.Find(static_cast<RecordId>(app.GetProfileInt("PriorWebState", "Item", 0)));
  // When the remembered station is no longer in the table, the first row is selected if none is,
  // and nothing is made ready or played.
  if (station) grid.SelectStation(station);
  else if (grid.GetSelectedCount() == 0 && grid.RowCount() > 0) grid.SelectStation(static_cast<CWebStationRecord*>(grid.RowRecord(0)));
  if (!station) return;
  const int id = static_cast<int>(station->id);
  // The station is started through SelectWebStation only when the caller asks for it, m_autoPlay
  // is not set and no web preset is in force.
  if (!m_autoPlay && autoPlay && m_webPreset == 0) {
    SelectWebStation(id);
  } else if (m_playingWebStation < 0 && (m_autoPlay || m_chosenWebStation < 0)) {
    // Made ready as OnSelchangeWebList does it: the id is set first so that OnWebStreamStatus
    // fills in the labels, but no stream is opened.
    m_playingWebStation = id;
    if (!station->LogoFile().empty()) ShowOrFetchLogo(*station);
    UpdateStationCaption(FALSE);
    OnWebStreamStatus(0, 0);
  }
}

// Play, "Play Selection", "Delete Station", "Set Preset" and the station link follow the web
// list's selection.
void CControlTestDlg::EnableWebSelectionControls() {
  auto& grid = m_webGrid;
  const bool selected = grid.GetSafeHwnd() && grid.GetSelectedCount() > 0;
  // While a stream runs, Play keeps the disabled state PlayWebStation gave it, whatever is
  // selected.
  if (!Streaming(StreamState())) EnableControl(IDC_WEB_PLAY, selected);
  EnableControl(IDC_PLAY_SELECTION, selected);
  EnableControl(IDC_DELETE_STATION, selected);
  EnableControl(IDC_SET_PRESET, GetPagePreset() > 0 && selected);
  auto* station = grid.GetSafeHwnd() ? dynamic_cast<CWebStationRecord*>(grid.RowRecord(grid.currentRow)) : nullptr;
  if (station) SetStationLink(station->HomePage());
  else m_infoLink.EnableWindow(FALSE);
  // Only the user's own stations are theirs to edit; the directory's come with the table.
  EnableControl(IDC_EDIT_STATION, station && station->supplier.empty());
}
