// The AM/FM pages' station display and the station tables behind the station list.
#include <string>

#include "Diag.h"
#include "Halvio/Controls/StationGrids.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/RadioRules.h"
#include "Halvio/Shell/RadioStations.h"
#include "StrUtil.h"
#include "HalvioIds.h"

using namespace shell;

// Shows the tuned AM or FM station in the display, the caption and the preset buttons, and carries
// ZIP loads, user edits and signal readings into the station tables behind the list. ShowStation
// looks a frequency up through FindStation, which asks the grid's table if there is one and the
// shared tables otherwise. LoadZipStations and OnStationSignal change the tables first and then
// refresh or repaint the list, if its window exists.
CStationGrid* CControlTestDlg::StationList() { return m_stationGrid.GetSafeHwnd() ? &m_stationGrid : nullptr; }

int CControlTestDlg::StationSelectionCount() {
  CStationGrid* grid = StationList();
  return grid && grid->GetSafeHwnd() ? grid->GetSelectedCount() : 0;
}

CStationRecord* CControlTestDlg::FindStation(int kHz) {
  if (CStationGrid* grid = StationList(); grid && grid->table) return grid->FindStation(kHz);
  return RadioStationTables().FindStation(kHz);
}

void CControlTestDlg::SetStationLink(const std::string& homePage) {
  // The station tables come from outside: only web pages open from here.
  const bool web = StrNCmpNoCase(homePage.c_str(), "http://", 7) == 0 || StrNCmpNoCase(homePage.c_str(), "https://", 8) == 0;
  if (web) m_infoLink.m_link = homePage;
  // A refused address leaves the former m_link in place, so the control is disabled to keep that
  // link from being opened for the wrong station.
  m_infoLink.EnableWindow(web ? TRUE : FALSE);
}

void CControlTestDlg::ShowStation(int band, int kHz, int keepListSelection) {
  auto& app = theApp();
  std::string freq = radiorules::FrequencyText(band, kHz, app.m_countryCode);
  if (!keepListSelection)
    if (CStationGrid* grid = StationList(); grid && grid->GetSafeHwnd()) grid->SelectFrequency(kHz);
  SetLabelText(IDC_DISPLAY_ALBUM, freq);
  if (const CStationRecord* s = FindStation(kHz)) {
    const std::string call = radiorules::ShownCallSign(s->callSign);
    SetLabelText(IDC_DISPLAY_LEGEND, call);
    freq += "  " + call;
    std::string line = s->Name();
    if (!line.empty()) line += " - ";
    line += s->category;
    SetLabelText(IDC_DISPLAY_TRACK, line);
    freq += " - " + line;
    SetStationLink(s->HomePage());
  } else {
    SetLabelText(IDC_DISPLAY_TRACK, "");
    SetLabelText(IDC_DISPLAY_LEGEND, "");
    m_infoLink.EnableWindow(FALSE);
  }
  ShowRecordingStatus();

  // The selection is cleared first, then the matching presets are found. Several may hold the
  // frequency: with it in 2 and 5, preset 2 is selected and 5 just lit. Button ids are two apart,
  // so preset 5 is IDC_PRESET1 + 8.
  SelectPreset(0, 1, 0);
  const int* presets = band ? m_fmPresets : m_amPresets;
  bool first = true;
  for (int n = 1; n <= 6; ++n) {
    if (presets[n - 1] != kHz) continue;
    if (first) {
      SelectPreset(n, 1, 0);
      first = false;
    } else if (CVlkButton* b = Button(IDC_PRESET1 + 2 * (n - 1))) {
      b->SetIPCPressed(0);
      SetLit(b, TRUE);
    }
  }

  m_caption = "Halvio - " + freq;
  // While m_captionTicks is above 0 the title bar is left alone and the new text waits in
  // m_caption.
  if (m_captionTicks <= 0) SetWindowText(m_caption);

  CStationGrid* grid = StationList();
  const int selected = StationSelectionCount();
  const int rows = grid && grid->GetSafeHwnd() ? grid->RowCount() : 0;
  EnableControl(IDC_DELETE_STATION, selected >= 1);
  EnableControl(IDC_EDIT_STATION, selected > 0 && rows > 0);
  // A preset takes one station, so exactly one row must be selected, while deleting accepts
  // several.
  EnableControl(IDC_SET_PRESET, GetPagePreset() > 0 && selected == 1);
  EnableControl(IDC_PLAY_SELECTION, selected > 0);
}

void CControlTestDlg::LoadZipStations() {
  auto& app = theApp();
  // Edits are written out before LoadZip brings in another set of stations.
  SaveStationEdits();
  const std::string zip = app.GetProfileString("Locations", "CurrentZIP", "");
  const int band = app.m_page == kPageFM ? 1 : app.m_page == kPageAM ? 0 : -1;
  RadioStationTables().LoadZip(zip, band);
  if (CStationGrid* grid = StationList(); grid && grid->GetSafeHwnd()) grid->Refresh(0);
}

void CControlTestDlg::SaveStationEdits() {
  auto& app = theApp();
  (void)app.GetProfileString("Locations", "CurrentZIP", "");
  CRadioStationTables& tables = RadioStationTables();
  tables.Open(app.m_programFolder);
  tables.SaveEdits(app.m_countryCode);
}

void CControlTestDlg::OnStationSignal(int kHz, int strength) {
  CStationRecord* s = FindStation(kHz);
  if (!s) return;
  // Kept one higher than reported: a reported 0 is stored as 1.
  s->signalStrength = strength + 1;
  RadioStationTables().Working().MarkChanged();
  if (CStationGrid* grid = StationList(); grid && grid->GetSafeHwnd()) grid->Invalidate();
}
