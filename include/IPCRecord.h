// Message-link records: the 12-byte header, the catalogue of record types with their fixed
// sizes and named fields, and a record buffer whose fields are reached by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

// Record types. Requests to the tray monitor (receiver "VelkMiniApp").
constexpr std::uint32_t VM_GetSourceType = 0x10000;
constexpr std::uint32_t VM_SetSourceType = 0x10001;
constexpr std::uint32_t VM_GetVolumeType = 0x10002;
constexpr std::uint32_t VM_SetVolumeType = 0x10003;
constexpr std::uint32_t VM_GetTunerFreqType = 0x10004;
constexpr std::uint32_t VM_SetTunerFreqType = 0x10005;
constexpr std::uint32_t VM_GetFMPresetsType = 0x10006;
constexpr std::uint32_t VM_SetFMPresetType = 0x10007;
constexpr std::uint32_t VM_GetAMPresetsType = 0x10008;
constexpr std::uint32_t VM_SetAMPresetType = 0x10009;
constexpr std::uint32_t VM_GetMuteType = 0x1000A;
constexpr std::uint32_t VM_SetMuteType = 0x1000B;
constexpr std::uint32_t VM_GetTODType = 0x1000C;
constexpr std::uint32_t VM_SetTODType = 0x1000D;
constexpr std::uint32_t VM_GetGainStateType = 0x1000E;
constexpr std::uint32_t VM_SetGainStateType = 0x1000F;
constexpr std::uint32_t VM_BeepType = 0x10010;
constexpr std::uint32_t VM_GetSignalStrengthType = 0x10011;
constexpr std::uint32_t VM_SimulateKeyType = 0x10012;
constexpr std::uint32_t VM_GetAlarm1StateType = 0x10013;
constexpr std::uint32_t VM_GetAlarm2StateType = 0x10014;
constexpr std::uint32_t VM_SetAlarm1StateType = 0x10015;
constexpr std::uint32_t VM_SetAlarm2StateType = 0x10016;
constexpr std::uint32_t VM_GetConfigurationType = 0x10017;
constexpr std::uint32_t VM_GetConnectedType = 0x10018;
constexpr std::uint32_t VM_GetOnOffType = 0x10019;
constexpr std::uint32_t VM_SeekType = 0x1001A;
constexpr std::uint32_t VM_ShutDownType = 0x1001C;
constexpr std::uint32_t VM_BuzzerType = 0x1001D;
constexpr std::uint32_t VM_SetMasterOutputVolumeType = 0x1001E;
constexpr std::uint32_t VM_SetMasterOutputMuteType = 0x1001F;
constexpr std::uint32_t VM_SetWaveOutMuteType = 0x10020;
constexpr std::uint32_t VM_SetWaveOutVolumeType = 0x10021;
constexpr std::uint32_t VM_GetNewFilesType = 0x10022;
constexpr std::uint32_t VM_NewFilesType = 0x10023;
constexpr std::uint32_t VM_SetPresetLightType = 0x10024;
constexpr std::uint32_t VM_GetMasterOutputVolumeType = 0x10025;
constexpr std::uint32_t VM_GetWaveOutVolumeType = 0x10026;
constexpr std::uint32_t VM_GetMainWindowType = 0x10027;
constexpr std::uint32_t VM_LookForHalvioType = 0x10028;
constexpr std::uint32_t VM_HalvioAwakeType = 0x10029;
constexpr std::uint32_t VM_SetCDOutVolumeType = 0x1002A;
constexpr std::uint32_t VM_IncVolumeType = 0x1002B;
constexpr std::uint32_t VM_ClearThresholdType = 0x1002D;
constexpr std::uint32_t VM_QueryThresholdType = 0x1002E;
// 0x1002F-0x10033 have a size but no sender and no handler.
constexpr std::uint32_t VM_EnumMixerType = 0x10034;
constexpr std::uint32_t VM_GetCurrentMixerType = 0x10035;
constexpr std::uint32_t VM_GetSelectedMixerType = 0x10036;
constexpr std::uint32_t VM_SelectMixerType = 0x10037;
constexpr std::uint32_t VM_GetCDInVolumeType = 0x10038;
constexpr std::uint32_t VM_SetCDInVolumeType = 0x10039;
constexpr std::uint32_t VM_SetCDInMuteType = 0x1003A;
constexpr std::uint32_t VM_GetCDInMuteType = 0x1003B;
constexpr std::uint32_t VM_SetLineInVolumeType = 0x1003C;
constexpr std::uint32_t VM_SetLineInMuteType = 0x1003D;
constexpr std::uint32_t VM_SetCDRecordVolumeType = 0x1003E;
constexpr std::uint32_t VM_SetLineInRecordVolumeType = 0x1003F;
constexpr std::uint32_t VM_SelectRecordingInputType = 0x10040;
constexpr std::uint32_t VM_GetUSBDongleFirmwareVersionType = 0x10041;
// Events to the main program (receiver "VelkHalvio"), and records for either program.
constexpr std::uint32_t VM_AppMessageType = 0x20000;
constexpr std::uint32_t VM_ConnectionChangeType = 0x20001;
constexpr std::uint32_t VM_PresetChangeType = 0x20002;
constexpr std::uint32_t VM_StationChangeType = 0x20003;
constexpr std::uint32_t VM_SourceChangeType = 0x20004;
constexpr std::uint32_t VM_VolumeChangeType = 0x20005;
constexpr std::uint32_t VM_MuteChangeType = 0x20006;
constexpr std::uint32_t VM_KeyType = 0x20007;
constexpr std::uint32_t VM_WindowMessageType = 0x20008;
constexpr std::uint32_t VM_StereoChangeType = 0x20009;
constexpr std::uint32_t VM_SignalStrengthType = 0x2000A;
constexpr std::uint32_t VM_AlarmType = 0x2000B;
constexpr std::uint32_t VM_TimeOfDayType = 0x2000C;
constexpr std::uint32_t VM_OnOffChangeType = 0x2000D;
constexpr std::uint32_t VM_PresetSelectedType = 0x2000E;
constexpr std::uint32_t VM_MonitorExitType = 0x2000F;
constexpr std::uint32_t VM_USBDongleArrivedType = 0x20010;
constexpr std::uint32_t VM_USBDongleRemovedType = 0x20011;

// The ping record: header only, never handed to notify.
constexpr std::uint32_t VM_PingType = 0;

constexpr std::size_t IPC_HEADER_SIZE = 12;
constexpr std::size_t IPC_BUFFER_SIZE = 1024;

enum class IPCFieldKind : std::uint8_t {
  Int32,   // little-endian signed 32-bit word
  UInt32,  // little-endian unsigned 32-bit word
  Byte,    // one unsigned byte
  Text,    // NUL-terminated 8-bit text in a fixed area of `width` bytes
  Data,    // raw bytes
};

struct IPCField {
  const char* name;
  std::uint16_t offset;
  std::uint16_t width;
  IPCFieldKind kind;
  bool out;  // written by the receiver of a synchronous delivery
};

struct IPCTypeInfo {
  std::uint32_t type;
  const char* name;  // "VM_SimulateKeyType"; "VM_Unused1002F" for the types without a name
  std::uint32_t size;
  const IPCField* fields;
  std::size_t fieldCount;
};

// The catalogue entry of a type, or null for a type outside the catalogue.
const IPCTypeInfo* IPCFindType(std::uint32_t type);
// By name, case-insensitive, with or without the "VM_" prefix and the "Type" suffix.
const IPCTypeInfo* IPCFindTypeByName(std::string_view name);
// Every catalogued type in ascending order (the ping record is not among them).
std::pair<const IPCTypeInfo*, std::size_t> IPCAllTypes();
const IPCField* IPCFindField(const IPCTypeInfo& info, std::string_view name);

// One record: a block of up to IPC_BUFFER_SIZE bytes (always that much storage, zeroed
// beyond the record's size, so a field read never leaves the block).
class IPCRecord {
 public:
  IPCRecord() = default;
  explicit IPCRecord(std::uint32_t type) { Init(type); }

  // Zero-fills and stores the type's size and the type. A type outside the catalogue gets
  // size 0 (such a record is never sent) and false.
  bool Init(std::uint32_t type);
  // A record of `type` with the named fields set; false in `*ok` (when given) for an
  // unknown type or field.
  static IPCRecord Build(std::uint32_t type, std::initializer_list<std::pair<const char*, std::int64_t>> fields,
                         bool* ok = nullptr);

  std::uint32_t size() const { return Word(0); }
  std::uint32_t type() const { return Word(4); }
  std::uint32_t reserved() const { return Word(8); }
  const IPCTypeInfo* info() const { return IPCFindType(type()); }

  // Named fields of the record's type. Set and SetText return false for a field the type
  // does not have or of another kind; Get returns 0 and GetText "" then.
  bool Set(std::string_view field, std::int64_t value);
  std::int64_t Get(std::string_view field) const;
  bool SetText(std::string_view field, std::string_view text);  // cut to the area, NUL kept
  std::string GetText(std::string_view field) const;

  // Raw words and bytes at an offset, for the transport and for fields of unknown types.
  std::uint32_t Word(std::size_t offset) const;
  void SetWord(std::size_t offset, std::uint32_t value);

  std::uint8_t* data() { return bytes_; }
  const std::uint8_t* data() const { return bytes_; }

 private:
  alignas(8) std::uint8_t bytes_[IPC_BUFFER_SIZE] = {};
};

// Why a record that arrived is refused, or null when it may be handed on: its size must lie
// in 12..`bufferSize` and a catalogued type must carry its catalogued size.
const char* IPCCheckRecord(const std::uint8_t* bytes, std::size_t bufferSize);
// Ends every text field of the record's type with a NUL inside its area.
void IPCTerminateTexts(std::uint8_t* bytes, std::size_t size);

// One line for logs and tools: "0x10012 VM_SimulateKeyType size=16 key=5"; texts are quoted
// with \\, \" and \xNN escapes, data areas shown up to their first NUL.
std::string IPCDescribe(const IPCRecord& record);
// Sets one named field from text: numbers in decimal or 0x hex (negative allowed), text
// fields as they stand. False for an unknown field or a malformed number.
bool IPCSetFieldFromText(IPCRecord& record, std::string_view field, std::string_view value);
