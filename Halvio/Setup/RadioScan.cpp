/*
 * Measures the signal of each station found for the ZIP code and has the station lists turn the
 * results into presets. Begin builds the list and resets the state; after that each Tick does one
 * small step and returns, so the window is not blocked while the radio settles. m_phase alternates
 * between tuning and waiting to measure, and m_fmStep counts through the one switch from AM to FM.
 */
#include "Halvio/Setup/RadioScan.h"

#include <algorithm>

#include "Halvio/Stations/StationData.h"
#include "StrUtil.h"

namespace {
constexpr int kAmSource = 2, kFmSource = 1;
bool IsFm(const CStationRecord* s) { return s->frequency >= kFirstFmFrequency; }
}  // namespace

CWizardRadioScan::CWizardRadioScan(ISetupHost& host, CStationLists& stations) : m_host(host), m_lists(stations) {}

void CWizardRadioScan::Begin() {
  m_host.SetRadioMute(1);
  const std::string zip = m_host.GetProfileString("Locations", "CurrentZIP", "");
  m_stations.clear();
  for (int k = 0; k < m_lists.m_presetZipTable.GetCount(); ++k) {
    CStationRecord* s = m_lists.m_presetZipTable.Get(k);
    if (s && StrCmpNoCase(s->Zip().c_str(), zip.c_str()) == 0) m_stations.push_back(s);
  }
  std::stable_partition(m_stations.begin(), m_stations.end(), [](const CStationRecord* s) { return !IsFm(s); });
  m_index = m_dwell = m_phase = m_fmStep = m_busy = 0;
  m_amProgrammed = false;
  m_running = true;
  m_host.PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", kAmSource}}));
}

void CWizardRadioScan::Dispatch() {
  // Pumping messages can deliver the next timer tick, which enters Tick again; m_busy makes that
  // inner call return without moving the scan on.
  m_busy = 1;
  m_host.PumpMessages();
  m_busy = 0;
}

bool CWizardRadioScan::Tick() {
  m_host.ProcessRadioMessages();
  if (m_busy || !m_running) return false;
  if (m_index >= Count()) {
    // The AM presets follow the last AM station, also when no FM station comes after it.
    if (!m_amProgrammed && Count() > 0 && !IsFm(m_stations.back())) m_lists.ProgramRadioPresets(FALSE);
    m_lists.ProgramRadioPresets(TRUE);
    m_running = false;
    return true;
  }
  CStationRecord* s = m_stations[static_cast<size_t>(m_index)];
  if (m_phase == 0) {
    if (IsFm(s)) {
      if (m_fmStep == 0) {
        // The AM stations are all measured by now. With m_index 0 there were none, and AM is left
        // alone.
        if (m_index > 0) m_lists.ProgramRadioPresets(FALSE);
        m_amProgrammed = true;
        m_fmStep = 1;
        Dispatch();
        return false;
      }
      if (m_fmStep == 1) {
        m_host.PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", kFmSource}}));
        Dispatch();
        m_fmStep = 2;
        return false;
      }
      // Six ticks pass here, from step 2 to 8, so the radio settles on FM before the first
      // frequency is sent.
      if (m_fmStep < 8) {
        ++m_fmStep;
        Dispatch();
        return false;
      }
      m_host.PostRadioMessage(IPCRecord::Build(VM_SetTunerFreqType, {{"frequency", s->frequency}}));
      // An FM frequency of 98500 reads "98.5": 98500 / 1000 is 98, and 985 % 10 is 5.
      m_line = "Scanning " + s->callSign + " " + std::to_string(s->frequency / 1000) + "." +
               std::to_string((s->frequency / 100) % 10) + " FM";
    } else {
      m_host.PostRadioMessage(IPCRecord::Build(VM_SetTunerFreqType, {{"frequency", s->frequency}}));
      m_line = "Scanning " + s->callSign + " " + std::to_string(s->frequency) + " AM";
    }
    m_dwell = 0;
    m_phase = 1;
    return false;
  }
  // Twelve ticks of waiting; the thirteenth after tuning, about 650 ms, reads the strength.
  if (m_dwell < 12) {
    ++m_dwell;
    return false;
  }
  m_phase = 0;
  IPCRecord query(VM_GetSignalStrengthType);
  int strength = 0;
  // A failed send is "not connected": the station keeps out of the presets.
  if (m_host.SendRadioMessage(&query, &strength) < 0) strength = -1;
  // Shifted by one, so 0 means no answer and a measured strength of 0 is stored as 1.
  s->signalStrength = strength + 1;
  ++m_index;
  return false;
}
