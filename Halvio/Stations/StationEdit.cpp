/*
 * Checks a typed AM or FM frequency against its region's band plan, turns it into the kHz value
 * that station records hold, and deletes stations from the lists. The conversion checks nothing
 * itself, so a value must pass the check first. Deletion matches AM/FM stations by frequency
 * within the current ZIP code but web stations by id, then saves the changed preset, master or web
 * table. Save failures are traced and do not change the returned result.
 */
#include "Halvio/Stations/StationEdit.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "StrUtil.h"
#include "Halvio/Persistio/TextFormat.h"
#include "Halvio/Stations/StationData.h"

using persistio::Dec;

namespace {

// AM limits are plain kHz, while FM limits count 50-kHz steps so that bounds compare as integers:
// 87.7 MHz * 20 = 1754.
struct RegionRules {
  const char* fmFraction;
  const char* fmRange;
  int fmLow, fmHigh;  // in 50-kHz steps
  const char* amRange;
  int amLow, amHigh, amStep;
};

// Null for a region outside 1 to 3; the check then has no band limits, and an off-grid FM value is
// refused with an empty text.
const RegionRules* Rules(int region) {
  static const RegionRules rules[] = {
      {"The FM frequency is not an allowed fraction, and may only be between 87.7 and 107.9 and must be an odd "
       "fraction in 0.2 steps.",
       "The FM frequency may only be between 87.7 and 107.9 and must be an odd fraction.", 1754, 2158,
       "The AM frequency may only be between 530 and 1710 and must be a multiple of 10", 530, 1710, 10},
      {"The FM frequency is not an allowed fraction, and may only be between 87.50 and 108.00 in 0.05 steps.",
       "The FM frequency may only be between 87.50 and 108.00.", 1750, 2160,
       "The AM frequency may only be between 522 and 1611 and must be a multiple of 9", 522, 1611, 9},
      {"The FM frequency is not an allowed fraction, and may only be between 76.0 and 90.0 in 0.1 steps.",
       "The FM frequency may only be between 76.0 and 90.0.", 1520, 1800,
       "The AM frequency may only be between 531 and 1629 and must be a multiple of 9", 531, 1629, 9},
  };
  return region >= 1 && region <= 3 ? &rules[region - 1] : nullptr;
}

FrequencyVerdict Refuse(const char* text) { return {false, text ? text : ""}; }

}  // namespace

FrequencyVerdict CheckStationFrequency(int region, bool fm, double value) {
  // NaN and infinity must go first, as they have no integer value for the casts below.
  if (!std::isfinite(value)) return Refuse("Please enter a number.");
  const RegionRules* rules = Rules(region);
  if (fm) {
    // The nearest multiple of 50 kHz, compared in whole steps so that no rounding of the
    // product decides a bound.
    long long n = static_cast<long long>(value * 20 + 0.5);
    double g = static_cast<double>(n) * 0.05;
    // The tolerance absorbs binary rounding: 98.1 gives n = 1962 and passes, while 98.12 also
    // gives 1962, which is 98.10, and is refused.
    bool offGrid = g < value - 1e-7 || g > value + 1e-7;
    if (offGrid || (region == 3 && n % 2 != 0)) return Refuse(rules ? rules->fmFraction : nullptr);
    if (rules) {
      bool inRange = n >= rules->fmLow && n <= rules->fmHigh;
      // Odd tenths are the steps with remainder 2: 98.1 is 1962 and passes, 98.2 is 1964 and
      // fails.
      if (region == 1) inRange = inRange && n % 4 == 2;
      if (!inRange) return Refuse(rules->fmRange);
    }
    return {true, {}};
  }
  long long k = static_cast<long long>(value);
  if (std::fabs(static_cast<double>(k) - value) > 1e-8) return Refuse("AM frequencies may not have fractional parts.");
  // Channels count from the band's lower edge: in region 2, 531 - 522 = 9 is accepted and 530 is
  // not.
  if (rules && (k < rules->amLow || k > rules->amHigh || (k - rules->amLow) % rules->amStep != 0))
    return Refuse(rules->amRange);
  return {true, {}};
}

// FM is rounded because a product such as 87.7 * 1000 may land just below the whole number; a
// checked AM value is already whole.
int EnteredFrequencyKHz(bool fm, double value) {
  return fm ? static_cast<int>(std::lround(value * 1000)) : static_cast<int>(value);
}

// Two decimals appear only when needed: 98100 becomes "98.1 FM", 98050 becomes "98.05 FM".
std::string StationDeleteText(const CStationRecord& station) {
  int khz = station.frequency;
  char text[64];
  if (khz < 70001)
    std::snprintf(text, sizeof text, "%d AM", khz);
  else if (khz % 100 != 0)
    std::snprintf(text, sizeof text, "%d.%02d FM", khz / 1000, (khz / 10) % 100);
  else
    std::snprintf(text, sizeof text, "%d.%d FM", khz / 1000, (khz / 100) % 10);
  std::string out = text;
  if (!station.Name().empty()) out += " - " + station.Name();
  return out;
}

namespace {

// Removes the records of one station (frequency and ZIP code, case ignored).
int RemoveStation(CRecordTable<CStationRecord>& table, int frequency, const std::string& zip) {
  // Ids are gathered first so that the index loop runs over an unchanged table.
  std::vector<std::uint32_t> doomed;
  for (int i = 0; i < table.GetCount(); ++i) {
    CStationRecord* s = table.Get(i);
    if (s->frequency == frequency && StrCmpNoCase(s->Zip().c_str(), zip.c_str()) == 0) doomed.push_back(s->id);
  }
  for (std::uint32_t id : doomed) table.RemoveRecord(id);
  return static_cast<int>(doomed.size());
}

}  // namespace

// Returns the number of matches in the master table alone. The preset table is cleared before the
// master opens, because recovery of a damaged master copies preset stations back and would revive
// the deleted one.
int DeleteRadioStation(CStationLists& lists, int frequencyKHz) {
  IStationHost& host = lists.Host();
  std::string folder = host.ProgramFolder();
  std::string zip = lists.CurrentZip();
  RemoveStation(lists.m_radioZipTable, frequencyKHz, zip);
  RemoveStation(lists.m_presetZipTable, frequencyKHz, zip);
  lists.m_presetZipTable.SetDirty();
  if (int e = lists.m_presetZipTable.Save(0, folder.c_str())) host.Trace("Can't save presetTable e=" + Dec(e) + "\n");
  CRecordTable<CStationRecord> master("MasterZIPTable");
  if (int e = lists.OpenMasterTable(master)) host.Trace("Can't load Master ZIP Table e=" + Dec(e) + "\n");
  int removed = RemoveStation(master, frequencyKHz, zip);
  master.SetDirty();
  if (int e = master.Save(0, folder.c_str())) host.Trace("Can't save Master ZIP Table e=" + Dec(e) + "\n");
  return removed;
}

// False, with nothing saved, when there is no web table or the id is not removed.
bool DeleteWebStation(CStationLists& lists, std::uint32_t id) {
  CRecordTable<CWebStationRecord>* web = lists.WebTable();
  if (!web || !web->RemoveRecord(id)) return false;
  std::string folder = lists.Host().ProgramFolder();
  if (int e = web->Save(0, folder.c_str())) lists.Host().Trace("Can't save WebTable e=" + Dec(e) + "\n");
  return true;
}
