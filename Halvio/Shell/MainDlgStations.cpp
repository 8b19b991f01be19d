// The main window's station commands: update the AM/FM list from the server or the install CD,
// edit and delete stations, each through the station windows.
#include <string>

#include "Diag.h"
#include "Halvio/Dialogs/RipTestDialogs.h"
#include "Halvio/Player/StreamPlayer.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/RadioStations.h"
#include "Halvio/Shell/ShellRules.h"
#include "Halvio/StationWindows/AddWebWindows.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "Halvio/Stations/StationEdit.h"
#include "HalvioIds.h"
#include "platform/ui/Busy.h"

using namespace shell;

void CControlTestDlg::OnUpdateStationList() {
  auto& app = theApp();
  CWaitCursor wait;
  CStationUpdateUi ui(nullptr);
  ui.hasCdDrive = [&app] { return app.m_cdDriveLetters.argc() > 0; };
  // Where the selected drive's disc is mounted, found as the drive test and the wizard find
  // the install CD; empty while the drive holds no disc with files.
  ui.cdDriveRoot = [&app] {
    const int drive = app.GetSelectedCDDrive();
    if (drive >= app.m_cdDriveLetters.argc()) return std::string();
    CDROMInfo info;
    info.driveRoot = app.m_cdDriveLetters.argv(drive);
    return CDDriveFolder(info);
  };
  ui.refreshStationGrid = [this] {
    // The import rewrote the master table on disk: the radio area must not keep the old one.
    RadioStationTables().ReloadMaster();
    LoadZipStations();
  };
  ui.readRadioPresets = [this] { ReadRadioPresets(0); };
  StationUpdateFlags flags;
  flags.zipNotFound = app.m_zipNotFound;
  flags.stationsImported = app.m_stationsImported;
  UpdateStationList(app.m_stations, ui, flags);
  app.m_zipNotFound = flags.zipNotFound;
  app.m_stationTableDownloaded = flags.stationTableDownloaded;
  app.m_stationTableUpToDate = flags.stationTableUpToDate;
  app.m_stationsImported = flags.stationsImported;
}

void CControlTestDlg::OnEditStation() {
  auto& app = theApp();
  if (app.m_page == kPageAM || app.m_page == kPageFM) {
    const BOOL fm = app.m_page == kPageFM;
    IPCRecord tuner(VM_GetTunerFreqType);
    int reply = -1;
    (void)app.SendRadioMessage(&tuner, &reply);
    CStationGrid* grid = StationList();
    if (!grid || !grid->GetSafeHwnd() || grid->GetSelectedCount() < 1) return;
    auto* station = static_cast<CStationRecord*>(grid->RowRecord(grid->currentRow));
    if (!station) return;
    const int kHzBefore = station->frequency;
    CAddRadioStation dialog(TRUE, fm, grid, this);
    dialog.m_stationId = station->callSign;
    dialog.m_name = station->Name();
    dialog.m_location = station->Location();
    dialog.m_other = station->Other();
    dialog.m_category = station->category;
    dialog.m_homePage = station->HomePage();
    dialog.m_frequency = fm ? station->frequency * 0.001 : station->frequency;
    EnableEditor(FALSE);
    const auto answer = dialog.DoModal();
    EnableEditor(TRUE);
    if (answer != IDOK) return;
    (void)app.GetProfileString("Locations", "CurrentZIP", "");
    // The list may have been rebuilt while the dialog was open: store into the same station.
    station = grid->FindStation(kHzBefore);
    if (!station) return;
    station->callSign = dialog.m_stationId;
    station->Name() = dialog.m_name;
    station->Location() = dialog.m_location;
    station->Other() = dialog.m_other;
    station->category = dialog.m_category;
    station->HomePage() = dialog.m_homePage;
    RadioStationTables().Working().MarkChanged();
    app.m_stations.AddRadioCategory(dialog.m_category);
    app.m_stations.SaveRadioCategories();
    const int kHz = station->frequency;
    LoadZipStations();
    ReadRadioPresets(0);
    ShowStation(fm ? 1 : 0, kHz, 0);
  } else if (app.m_page == kPageWeb) {
    if (!m_webGrid.GetSafeHwnd() || m_webGrid.GetSelectedCount() < 1) return;
    auto* station = static_cast<CWebStationRecord*>(m_webGrid.RowRecord(m_webGrid.currentRow));
    // Only the user's own stations are theirs to edit.
    if (!station || !station->supplier.empty()) return;
    const std::uint32_t id = station->id;
    const std::string before = station->name;
    CAddWebStation dialog(TRUE, this);
    dialog.m_fields = {station->name, station->url, station->Category(), station->Location(), station->Other(), station->HomePage()};
    EnableEditor(FALSE);
    const auto answer = dialog.DoModal();
    EnableEditor(TRUE);
    if (answer != IDOK) return;
    CRecordTable<CWebStationRecord>& web = app.m_musicTables.m_webTable;
    station = web.Find(id);
    if (!station) return;
    const WebStationFields& f = dialog.m_fields;
    station->name = f.name;
    station->url = f.url;
    station->Category() = f.category;
    station->Location() = f.location;
    station->Other() = f.other;
    station->HomePage() = f.homePage;
    web.MarkChanged();
    m_webGrid.Refresh(TRUE);
    // The display names the station as it is now.
    CSkinStatic* shown = Label(IDC_DISPLAY_ALBUM);
    if (static_cast<int>(id) == m_playingWebStation || static_cast<int>(id) == m_chosenWebStation ||
        (shown && !before.empty() && shown->GetText() == before)) {
      // A station stopped on the display stands there as the list's choice does.
      if (m_playingWebStation < 0 && m_chosenWebStation < 0) m_playingWebStation = static_cast<int>(id);
      m_webStationText = station->Location();
      SetLabelText(IDC_DISPLAY_LEGEND, "");
      UpdateStationCaption(FALSE);
    }
    EnableWebSelectionControls();
  }
}

void CControlTestDlg::OnDeleteStation() {
  auto& app = theApp();
  if (app.m_page == kPageFiles) {
    OnDeleteItems();
    return;
  }
  if (app.m_page == kPageAM || app.m_page == kPageFM) {
    (void)app.GetProfileString("Locations", "CurrentZIP", "");
    CStationGrid* grid = StationList();
    if (!grid || !grid->GetSafeHwnd() || grid->GetSelectedCount() < 1) return;
    const int row = grid->currentRow;
    auto* station = static_cast<CStationRecord*>(grid->RowRecord(row));
    if (!station) return;
    const int kHz = station->frequency;
    CConfirmDeleteStation dialog(StationDeleteText(*station), FALSE, this);
    EnableEditor(FALSE);
    const auto answer = dialog.DoModal();
    EnableEditor(TRUE);
    if (answer != IDOK) return;
    DeleteRadioStation(app.m_stations, kHz);
    // The master table changed on disk; a later save of the radio area's copy must not bring
    // the station back.
    RadioStationTables().ReloadMaster();
    grid->Refresh(TRUE);
    ReadRadioPresets(0);
    grid->SetCurSel(row < grid->RowCount() ? row : -1);
    EnableControl(IDC_DELETE_STATION, grid->GetSelectedCount() > 0);
  } else if (app.m_page == kPageWeb) {
    if (!m_webGrid.GetSafeHwnd() || m_webGrid.GetSelectedCount() < 1) return;
    const int row = m_webGrid.currentRow;
    auto* station = static_cast<CWebStationRecord*>(m_webGrid.RowRecord(row));
    if (!station || static_cast<int>(station->id) < 0) return;
    const std::uint32_t id = station->id;
    const std::string name = station->name;
    CConfirmDeleteStation dialog(name, TRUE, this);
    EnableEditor(FALSE);
    const auto answer = dialog.DoModal();
    EnableEditor(TRUE);
    if (answer != IDOK) return;
    // The station on the display: playing, chosen, or stopped there (a refused connection).
    CSkinStatic* shown = Label(IDC_DISPLAY_ALBUM);
    const bool current = m_playingWebStation == static_cast<int>(id) || m_chosenWebStation == static_cast<int>(id) ||
                         (shown && !name.empty() && shown->GetText() == name);
    if (current) {
      StopWebStream();
      if (CStreamPlayer* stream = StreamPlayer()) stream->Close();
      m_playingWebStation = m_chosenWebStation = -1;
      m_webStationText.clear();
      SetStationLogo(nullptr);
      // Nothing of the station stays on the display.
      for (UINT line : {IDC_DISPLAY_ALBUM, IDC_DISPLAY_LEGEND, IDC_DISPLAY_TRACK, IDC_PLAY_STATUS, IDC_ALBUM_TOTAL}) SetLabelText(line, "");
    }
    DeleteWebStation(app.m_stations, id);
    m_webGrid.Refresh(TRUE);
    ReadRadioPresets(0);
    const int rows = m_webGrid.RowCount();
    m_webGrid.SetCurSel(rows == 0 ? -1 : row < rows ? row : rows - 1);
    if (current) UpdateStationCaption(FALSE);
    EnableWebSelectionControls();
    if (current && m_webGrid.GetSelectedCount() > 0) OnCdListenToSelection(FALSE);
  }
}
