// The rules of the AM/FM station editor and the work of deleting a station: what the
// frequency of a tuner region allows, the text that names a station, and the removal of an
// AM/FM station from the three station tables or of a web station from the web table.
#pragma once

#include <cstdint>
#include <string>

#include "Halvio/Library/Records.h"

class CStationLists;

// The outcome of the frequency test of one entry.
struct FrequencyVerdict {
  bool accepted = false;
  // The refusal shown to the user; empty with accepted false: OK does nothing.
  std::string refusal;
};

// The frequency rules of tuner region 1, 2 or 3 (any other region accepts everything but an
// FM value off the 50-kHz grid, which is refused without a text). AM values are kHz, FM MHz.
FrequencyVerdict CheckStationFrequency(int region, bool fm, double value);

// The frequency in kHz of an entry (AM: the value; FM: MHz x 1000, rounded).
int EnteredFrequencyKHz(bool fm, double value);

// "1010 AM", "101.1 FM" (two decimals when the 50-kHz digit is set: "87.55 FM"), followed by
// " - " and the name when the station has one.
std::string StationDeleteText(const CStationRecord& station);

// Removes every record of the frequency and the current ZIP code (case ignored) from
// RadioZIPTable, PresetZIPTable (saved) and MasterZIPTable (opened, saved). Returns the
// number of records removed from MasterZIPTable.
int DeleteRadioStation(CStationLists& lists, int frequencyKHz);

// Removes the web station from the web table and saves it; false when there is none.
bool DeleteWebStation(CStationLists& lists, std::uint32_t id);
