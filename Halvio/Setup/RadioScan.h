// The radio scan of the wizard, stepped by a 50 ms timer: tunes each station of the user's
// ZIP code, waits for the radio to settle, reads its signal strength, and programs the AM
// presets once the AM stations are measured and the FM presets at the end. AM stations come
// first so that each is measured on its own band.
#pragma once

#include <string>
#include <vector>

#include "Halvio/Library/Records.h"
#include "Halvio/Setup/SetupHost.h"

class CStationLists;

class CWizardRadioScan {
 public:
  CWizardRadioScan(ISetupHost& host, CStationLists& stations);

  // Collects the stations of Locations/CurrentZIP (AM first, each band in table order),
  // mutes the radio and puts it on AM.
  void Begin();
  // One tick; true when the scan has ended (the page ends with IDOK).
  bool Tick();

  int Count() const { return static_cast<int>(m_stations.size()); }
  int Index() const { return m_index; }
  const std::string& Line() const { return m_line; }
  bool Running() const { return m_running; }

 private:
  void Dispatch();

  ISetupHost& m_host;
  CStationLists& m_lists;
  std::vector<CStationRecord*> m_stations;
  int m_index = 0, m_dwell = 0, m_phase = 0, m_fmStep = 0;
  int m_busy = 0;
  bool m_running = false;
  bool m_amProgrammed = false;
  std::string m_line;
};
