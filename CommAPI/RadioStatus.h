// The radio's status reports: states, of which a listener that falls behind needs only the
// latest value (the radio link and the tray monitor bound them so). Keys, stored presets,
// alarms and connections are events and are not among them.
#pragma once

#include <cstdint>

#include "CommAPI/RadioMessages.h"
#include "IPCRecord.h"

// Each report's message from the link with the record type that carries it to the main program.
struct RadioStatusKind {
  unsigned message;
  std::uint32_t record;
};

inline constexpr RadioStatusKind kRadioStatusKinds[] = {
    {WM_RADIO_STATION_CHANGE, VM_StationChangeType},
    {WM_RADIO_VOLUME_CHANGE, VM_VolumeChangeType},
    {WM_RADIO_SOURCE_CHANGE, VM_SourceChangeType},
    {WM_RADIO_FM_STEREO_CHANGE, VM_StereoChangeType},
    {WM_RADIO_TOD_CHANGE, VM_TimeOfDayType},
    {WM_RADIO_ONOFF_CHANGE, VM_OnOffChangeType},
    {WM_RADIO_PRESET_SELECTED, VM_PresetSelectedType},
    {WM_RADIO_MUTE_CHANGE, VM_MuteChangeType},
    {WM_RADIO_SIGNAL_STRENGTH_CHANGE, VM_SignalStrengthType},
};

constexpr bool IsRadioStatusMessage(unsigned message) {
  for (const RadioStatusKind& k : kRadioStatusKinds)
    if (k.message == message) return true;
  return false;
}

constexpr bool IsRadioStatusRecord(std::uint32_t record) {
  for (const RadioStatusKind& k : kRadioStatusKinds)
    if (k.record == record) return true;
  return false;
}
