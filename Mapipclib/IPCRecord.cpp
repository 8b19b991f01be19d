/*
 * Gives names, kinds and bounds to the raw bytes of a record passed between processes. A static
 * table holds the exact size and the named fields of each record type, and named access starts
 * from the type stored in the record itself, so Init or Build has to come before Set and SetText.
 * A received record goes through IPCCheckRecord first and IPCTerminateTexts second, after which
 * its texts can be read as C strings. IPCDescribe and IPCSetFieldFromText use the same table to
 * turn records into readable text and typed text into field values.
 */
#include "IPCRecord.h"

#include "Diag.h"

#include <cstdio>

#include <charconv>
#include <cstring>

namespace {

using K = IPCFieldKind;

// Builds one field row. A Byte field gets width 1 whatever width is passed, so its rows need not
// give one.
constexpr IPCField F(const char* name, std::uint16_t offset, K kind = K::Int32, bool out = false,
                     std::uint16_t width = 4) {
  return {name, offset, kind == K::Byte ? std::uint16_t{1} : width, kind, out};
}
// Same as F with the out flag set; width moves up one place so that a text row needs no extra
// bool.
constexpr IPCField Out(const char* name, std::uint16_t offset, K kind = K::Int32, std::uint16_t width = 4) {
  return F(name, offset, kind, true, width);
}

// Field layouts shared by the rows of kTypes. Offsets count from the start of the record and begin
// at 12, behind the header. They are the layout both processes agree on, so moving a field or
// changing its width breaks a partner built with the old one.
const IPCField kSource[] = {F("source", 12)};
const IPCField kVolume[] = {F("volume", 12)};
const IPCField kFrequency[] = {F("frequency", 12)};
const IPCField kPresets[] = {Out("frequency1", 12), Out("frequency2", 16), Out("frequency3", 20),
                             Out("frequency4", 24), Out("frequency5", 28), Out("frequency6", 32)};
const IPCField kSetPreset[] = {F("preset", 12), F("frequency", 16)};
const IPCField kMute[] = {F("mute", 12)};
// The time of day is packed into three single bytes at 12, 13 and 14, unlike the alarms below,
// whose hour and minute take four bytes each.
const IPCField kGetTime[] = {Out("hour", 12, K::Byte), Out("minute", 13, K::Byte), Out("second", 14, K::Byte)};
const IPCField kSetTime[] = {F("hour", 12, K::Byte), F("minute", 13, K::Byte), F("second", 14, K::Byte)};
const IPCField kGainState[] = {F("gainState", 12)};
const IPCField kKey[] = {F("key", 12)};
const IPCField kGetAlarm[] = {Out("mode", 12), Out("hour", 16), Out("minute", 20), Out("preset", 24), Out("band", 28)};
// Has to keep the same offsets as kGetAlarm; the two differ only in the out flag.
const IPCField kSetAlarm[] = {F("mode", 12), F("hour", 16), F("minute", 20), F("preset", 24), F("band", 28)};
// The text fills 12 to 267, so the number after it sits at 268 and the record ends at 272.
const IPCField kConfiguration[] = {Out("version", 12, K::Text, 256), Out("configuration", 268)};
const IPCField kUp[] = {F("up", 12)};
const IPCField kOn[] = {F("on", 12)};
const IPCField kSetLevels[] = {F("left", 12), F("right", 16), Out("previousLeft", 20), Out("previousRight", 24)};
const IPCField kSetMute[] = {F("mute", 12), Out("previousMute", 16)};
const IPCField kNewFile[] = {Out("path", 12, K::Text, 512)};
const IPCField kLights[] = {F("lights", 12, K::Byte)};
const IPCField kGetLevels[] = {Out("left", 12), Out("right", 16)};
const IPCField kMainWindow[] = {Out("window", 12, K::UInt32)};
const IPCField kExceeded[] = {Out("exceeded", 12)};
// Four blocks of 96 bytes, starting at 12, 108, 204 and 300. In each, the 88-byte name is followed
// by four unnamed bytes before the id: 12 + 88 = 100, yet mixerId1 is at 104.
const IPCField kMixers[] = {
    Out("name1", 12, K::Text, 88),  Out("mixerId1", 104, K::UInt32), Out("name2", 108, K::Text, 88),
    Out("mixerId2", 200, K::UInt32), Out("name3", 204, K::Text, 88),  Out("mixerId3", 296, K::UInt32),
    Out("name4", 300, K::Text, 88),  Out("mixerId4", 392, K::UInt32), Out("count", 396)};
const IPCField kIndex[] = {Out("index", 12)};
const IPCField kMixerId[] = {F("mixerId", 12, K::UInt32)};
const IPCField kGetMute[] = {Out("mute", 12)};
const IPCField kInput[] = {F("input", 12, K::Text, false, 128)};
const IPCField kDongleVersion[] = {Out("version", 12, K::Byte)};
const IPCField kCommandLine[] = {F("commandLine", 12, K::Text, false, 260)};
const IPCField kConnection[] = {F("connected", 12), F("port", 16)};
const IPCField kPresetChange[] = {F("preset", 12), F("frequency", 16)};
// The only layout with a Data field: its 512 bytes may all be used, with no place kept for a
// terminator, and end at 36 + 512 = 548, the record's size.
const IPCField kWindowMessage[] = {F("flags", 12),  F("selector", 16), F("controlId", 20), F("message", 24),
                                   F("wParam", 28), F("lParam", 32),   F("data", 36, K::Data, true, 512)};
const IPCField kStereo[] = {F("stereo", 12)};
const IPCField kSignal[] = {F("signal", 12), F("frequency", 16)};
const IPCField kTime[] = {F("time", 12)};
const IPCField kPreset[] = {F("preset", 12)};

// Both macros expand to the last two members of a table row, the field pointer and the count.
#define NONE nullptr, 0
// Needs a real array: with a pointer, sizeof would give a wrong count.
#define FIELDS(a) a, sizeof(a) / sizeof(a[0])

// Rows must stay in ascending order of type, because IPCFindType searches by halving; a row out of
// place may not be found. The size is the whole record with its header and has to cover the last
// field: kSetTime ends at byte 15 and its record takes 16. IPCCheckRecord refuses a known type
// with any other size. A row with NONE can still be longer than 12 bytes; those bytes are
// reachable by offset through Word and SetWord, not by name.
const IPCTypeInfo kTypes[] = {
    {VM_GetSourceType, "VM_GetSourceType", 16, NONE},
    {VM_SetSourceType, "VM_SetSourceType", 16, FIELDS(kSource)},
    {VM_GetVolumeType, "VM_GetVolumeType", 16, NONE},
    {VM_SetVolumeType, "VM_SetVolumeType", 16, FIELDS(kVolume)},
    {VM_GetTunerFreqType, "VM_GetTunerFreqType", 16, NONE},
    {VM_SetTunerFreqType, "VM_SetTunerFreqType", 16, FIELDS(kFrequency)},
    {VM_GetFMPresetsType, "VM_GetFMPresetsType", 36, FIELDS(kPresets)},
    {VM_SetFMPresetType, "VM_SetFMPresetType", 20, FIELDS(kSetPreset)},
    {VM_GetAMPresetsType, "VM_GetAMPresetsType", 36, FIELDS(kPresets)},
    {VM_SetAMPresetType, "VM_SetAMPresetType", 20, FIELDS(kSetPreset)},
    {VM_GetMuteType, "VM_GetMuteType", 16, NONE},
    {VM_SetMuteType, "VM_SetMuteType", 16, FIELDS(kMute)},
    {VM_GetTODType, "VM_GetTODType", 16, FIELDS(kGetTime)},
    {VM_SetTODType, "VM_SetTODType", 16, FIELDS(kSetTime)},
    {VM_GetGainStateType, "VM_GetGainStateType", 16, NONE},
    {VM_SetGainStateType, "VM_SetGainStateType", 16, FIELDS(kGainState)},
    {VM_BeepType, "VM_BeepType", 12, NONE},
    {VM_GetSignalStrengthType, "VM_GetSignalStrengthType", 16, NONE},
    {VM_SimulateKeyType, "VM_SimulateKeyType", 16, FIELDS(kKey)},
    {VM_GetAlarm1StateType, "VM_GetAlarm1StateType", 32, FIELDS(kGetAlarm)},
    {VM_GetAlarm2StateType, "VM_GetAlarm2StateType", 32, FIELDS(kGetAlarm)},
    {VM_SetAlarm1StateType, "VM_SetAlarm1StateType", 32, FIELDS(kSetAlarm)},
    {VM_SetAlarm2StateType, "VM_SetAlarm2StateType", 32, FIELDS(kSetAlarm)},
    {VM_GetConfigurationType, "VM_GetConfigurationType", 272, FIELDS(kConfiguration)},
    {VM_GetConnectedType, "VM_GetConnectedType", 20, NONE},
    {VM_GetOnOffType, "VM_GetOnOffType", 16, NONE},
    {VM_SeekType, "VM_SeekType", 16, FIELDS(kUp)},
    {VM_ShutDownType, "VM_ShutDownType", 12, NONE},
    {VM_BuzzerType, "VM_BuzzerType", 16, FIELDS(kOn)},
    {VM_SetMasterOutputVolumeType, "VM_SetMasterOutputVolumeType", 28, FIELDS(kSetLevels)},
    {VM_SetMasterOutputMuteType, "VM_SetMasterOutputMuteType", 20, FIELDS(kSetMute)},
    {VM_SetWaveOutMuteType, "VM_SetWaveOutMuteType", 20, FIELDS(kSetMute)},
    {VM_SetWaveOutVolumeType, "VM_SetWaveOutVolumeType", 28, FIELDS(kSetLevels)},
    {VM_GetNewFilesType, "VM_GetNewFilesType", 524, FIELDS(kNewFile)},
    {VM_NewFilesType, "VM_NewFilesType", 12, NONE},
    {VM_SetPresetLightType, "VM_SetPresetLightType", 16, FIELDS(kLights)},
    {VM_GetMasterOutputVolumeType, "VM_GetMasterOutputVolumeType", 20, FIELDS(kGetLevels)},
    {VM_GetWaveOutVolumeType, "VM_GetWaveOutVolumeType", 20, FIELDS(kGetLevels)},
    {VM_GetMainWindowType, "VM_GetMainWindowType", 16, FIELDS(kMainWindow)},
    {VM_LookForHalvioType, "VM_LookForHalvioType", 12, NONE},
    {VM_HalvioAwakeType, "VM_HalvioAwakeType", 12, NONE},
    {VM_SetCDOutVolumeType, "VM_SetCDOutVolumeType", 28, FIELDS(kSetLevels)},
    {VM_IncVolumeType, "VM_IncVolumeType", 16, FIELDS(kUp)},
    {VM_ClearThresholdType, "VM_ClearThresholdType", 12, NONE},
    {VM_QueryThresholdType, "VM_QueryThresholdType", 16, FIELDS(kExceeded)},
    {0x1002F, "VM_Unused1002F", 16, NONE},
    {0x10030, "VM_Unused10030", 16, NONE},
    {0x10031, "VM_Unused10031", 16, NONE},
    {0x10032, "VM_Unused10032", 16, NONE},
    {0x10033, "VM_Unused10033", 16, NONE},
    {VM_EnumMixerType, "VM_EnumMixerType", 400, FIELDS(kMixers)},
    {VM_GetCurrentMixerType, "VM_GetCurrentMixerType", 16, FIELDS(kIndex)},
    {VM_GetSelectedMixerType, "VM_GetSelectedMixerType", 16, FIELDS(kIndex)},
    {VM_SelectMixerType, "VM_SelectMixerType", 16, FIELDS(kMixerId)},
    {VM_GetCDInVolumeType, "VM_GetCDInVolumeType", 20, FIELDS(kGetLevels)},
    {VM_SetCDInVolumeType, "VM_SetCDInVolumeType", 28, FIELDS(kSetLevels)},
    {VM_SetCDInMuteType, "VM_SetCDInMuteType", 20, FIELDS(kSetMute)},
    {VM_GetCDInMuteType, "VM_GetCDInMuteType", 16, FIELDS(kGetMute)},
    {VM_SetLineInVolumeType, "VM_SetLineInVolumeType", 28, FIELDS(kSetLevels)},
    {VM_SetLineInMuteType, "VM_SetLineInMuteType", 20, FIELDS(kSetMute)},
    {VM_SetCDRecordVolumeType, "VM_SetCDRecordVolumeType", 28, FIELDS(kSetLevels)},
    {VM_SetLineInRecordVolumeType, "VM_SetLineInRecordVolumeType", 28, FIELDS(kSetLevels)},
    {VM_SelectRecordingInputType, "VM_SelectRecordingInputType", 140, FIELDS(kInput)},
    {VM_GetUSBDongleFirmwareVersionType, "VM_GetUSBDongleFirmwareVersionType", 16, FIELDS(kDongleVersion)},
    {VM_AppMessageType, "VM_AppMessageType", 272, FIELDS(kCommandLine)},
    {VM_ConnectionChangeType, "VM_ConnectionChangeType", 20, FIELDS(kConnection)},
    {VM_PresetChangeType, "VM_PresetChangeType", 20, FIELDS(kPresetChange)},
    {VM_StationChangeType, "VM_StationChangeType", 16, FIELDS(kFrequency)},
    {VM_SourceChangeType, "VM_SourceChangeType", 16, FIELDS(kSource)},
    {VM_VolumeChangeType, "VM_VolumeChangeType", 16, FIELDS(kVolume)},
    {VM_MuteChangeType, "VM_MuteChangeType", 16, FIELDS(kMute)},
    {VM_KeyType, "VM_KeyType", 16, FIELDS(kKey)},
    {VM_WindowMessageType, "VM_WindowMessageType", 548, FIELDS(kWindowMessage)},
    {VM_StereoChangeType, "VM_StereoChangeType", 16, FIELDS(kStereo)},
    {VM_SignalStrengthType, "VM_SignalStrengthType", 20, FIELDS(kSignal)},
    {VM_AlarmType, "VM_AlarmType", 12, NONE},
    {VM_TimeOfDayType, "VM_TimeOfDayType", 16, FIELDS(kTime)},
    {VM_OnOffChangeType, "VM_OnOffChangeType", 16, FIELDS(kOn)},
    {VM_PresetSelectedType, "VM_PresetSelectedType", 16, FIELDS(kPreset)},
    {VM_MonitorExitType, "VM_MonitorExitType", 12, NONE},
    {VM_USBDongleArrivedType, "VM_USBDongleArrivedType", 12, NONE},
    {VM_USBDongleRemovedType, "VM_USBDongleRemovedType", 12, NONE},
};

constexpr std::size_t kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);

// Folds ASCII letters only, which is enough for the type and field names in the tables.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Cuts a type name to its core, so that "VM_GetMuteType", "getmute" and "GetMuteType" all come
// down to the same name. The size tests demand more than the affix itself, so a name is never cut
// to nothing: "Type" stays "Type".
std::string_view Bare(std::string_view name) {
  if (name.size() > 3 && SameName(name.substr(0, 3), "VM_")) name.remove_prefix(3);
  if (name.size() > 4 && SameName(name.substr(name.size() - 4), "Type")) name.remove_suffix(4);
  return name;
}

// Stores the low byte first whatever the processor's order, and needs no alignment: 0x1002F
// becomes 2F 00 01 00.
void PutWord(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The reverse of PutWord. Each byte is widened before its shift so that the top one is never
// shifted into a sign bit.
std::uint32_t GetWord(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

// Returns a pointer into the static table, or null for an unknown type; the caller must not free
// it.
const IPCTypeInfo* IPCFindType(std::uint32_t type) {
  std::size_t lo = 0, hi = kTypeCount;
  while (lo < hi) {
    // The type, if present, lies in [lo, hi). Either mid is left out as hi or lo moves past it, so
    // the range shrinks at every turn and the loop ends.
    std::size_t mid = (lo + hi) / 2;
    if (kTypes[mid].type == type) return &kTypes[mid];
    if (kTypes[mid].type < type) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

// Goes through the rows one by one, as they are ordered by number and not by name. Should two
// names share a core, the first row wins.
const IPCTypeInfo* IPCFindTypeByName(std::string_view name) {
  std::string_view bare = Bare(name);
  for (const auto& t : kTypes)
    if (SameName(Bare(t.name), bare)) return &t;
  return nullptr;
}

std::pair<const IPCTypeInfo*, std::size_t> IPCAllTypes() { return {kTypes, kTypeCount}; }

// Field names have to differ within a row by more than case, or the later one can't be reached.
const IPCField* IPCFindField(const IPCTypeInfo& info, std::string_view name) {
  for (std::size_t i = 0; i < info.fieldCount; ++i)
    if (SameName(info.fields[i].name, name)) return &info.fields[i];
  return nullptr;
}

bool IPCRecord::Init(std::uint32_t type) {
  // Clears the whole buffer before the lookup, so no bytes of an earlier record survive, and a
  // refused type leaves a record of zeros with size 0.
  std::memset(bytes_, 0, sizeof bytes_);
  const IPCTypeInfo* info = IPCFindType(type);
  if (!info) {
    CommentPrintf("IPCRecord::Init: type 0x%X is not a record type\n", type);
    return false;
  }
  PutWord(bytes_, info->size);
  PutWord(bytes_ + 4, type);
  return true;
}

// Makes a record in one call. ok may be null; when given, it turns false if the type is unknown or
// if any field is missing or not numeric.
IPCRecord IPCRecord::Build(std::uint32_t type, std::initializer_list<std::pair<const char*, std::int64_t>> fields,
                           bool* ok) {
  IPCRecord r;
  // Looking the type up first keeps Init, and the message it prints, from running for an unknown
  // type.
  bool good = IPCFindType(type) != nullptr && r.Init(type);
  // Set stands to the left of && so that it runs for every pair: one bad field does not stop the
  // later ones from being stored.
  for (const auto& [name, value] : fields) good = r.Set(name, value) && good;
  if (ok) *ok = good;
  return r;
}

namespace {

const IPCField* FieldOf(const IPCRecord& r, std::string_view name) {
  const IPCTypeInfo* info = r.info();
  return info ? IPCFindField(*info, name) : nullptr;
}

}  // namespace

// Writes a numeric field; text and data fields are refused with false. The value is cut to the
// field's width without an error, so 300 in a Byte field is stored as 44.
bool IPCRecord::Set(std::string_view field, std::int64_t value) {
  const IPCField* f = FieldOf(*this, field);
  if (!f) return false;
  switch (f->kind) {
    case IPCFieldKind::Int32:
    case IPCFieldKind::UInt32:
      // Signed and unsigned fields store the same bits, -1 as 0xFFFFFFFF; only Get tells them
      // apart.
      PutWord(bytes_ + f->offset, static_cast<std::uint32_t>(value));
      return true;
    case IPCFieldKind::Byte:
      bytes_[f->offset] = static_cast<std::uint8_t>(value);
      return true;
    default:
      return false;
  }
}

// An unknown field and a text field both give 0, which looks the same as a stored 0.
std::int64_t IPCRecord::Get(std::string_view field) const {
  const IPCField* f = FieldOf(*this, field);
  if (!f) return 0;
  switch (f->kind) {
    case IPCFieldKind::Int32:
      // The cast through int32 brings the sign back: 0xFFFFFFFF reads as -1 here and as 4294967295
      // in a UInt32 field.
      return static_cast<std::int32_t>(GetWord(bytes_ + f->offset));
    case IPCFieldKind::UInt32:
      return GetWord(bytes_ + f->offset);
    case IPCFieldKind::Byte:
      return bytes_[f->offset];
    default:
      return 0;
  }
}

// Text that is too long is cut, and the result is still true; false means the field is unknown or
// numeric.
bool IPCRecord::SetText(std::string_view field, std::string_view text) {
  const IPCField* f = FieldOf(*this, field);
  if (!f || (f->kind != IPCFieldKind::Text && f->kind != IPCFieldKind::Data)) return false;
  // A Text field keeps its last byte for the terminator, so the 512-byte path holds 511
  // characters, while a Data field may fill its whole width.
  std::size_t room = f->kind == IPCFieldKind::Text ? f->width - 1u : f->width;
  std::size_t n = text.size() < room ? text.size() : room;
  // Clearing the full width first both terminates the text and removes the tail of a longer
  // earlier one.
  std::memset(bytes_ + f->offset, 0, f->width);
  std::memcpy(bytes_ + f->offset, text.data(), n);
  return true;
}

std::string IPCRecord::GetText(std::string_view field) const {
  const IPCField* f = FieldOf(*this, field);
  if (!f || (f->kind != IPCFieldKind::Text && f->kind != IPCFieldKind::Data)) return {};
  const char* p = reinterpret_cast<const char*>(bytes_ + f->offset);
  // The length is bounded by the width, so an unterminated field is not read past its end. A Data
  // field also stops at its first zero byte.
  return std::string(p, strnlen(p, f->width));
}

// Reads by plain offset, without the table, so it also works for types with no named fields. The
// last offset that fits is the buffer's size less 4.
std::uint32_t IPCRecord::Word(std::size_t offset) const {
  return offset + 4 <= sizeof bytes_ ? GetWord(bytes_ + offset) : 0;
}

// A word that would reach past the buffer is dropped without a sign to the caller. Writing at 0 or
// 4 changes the record's size or type.
void IPCRecord::SetWord(std::size_t offset, std::uint32_t value) {
  if (offset + 4 <= sizeof bytes_) PutWord(bytes_ + offset, value);
}

// Returns null for a well-formed record, otherwise a fixed text with the reason. A type that is
// not in the table passes as long as its size is at least a header and within the buffer, so
// callers must still expect unknown types.
const char* IPCCheckRecord(const std::uint8_t* bytes, std::size_t bufferSize) {
  // Has to come first: the reads at 0 and 4 below need those bytes to exist.
  if (bufferSize < IPC_HEADER_SIZE) return "buffer smaller than a record header";
  std::uint32_t size = GetWord(bytes);
  if (size < IPC_HEADER_SIZE) return "record size below 12";
  if (size > bufferSize) return "record size beyond the buffer";
  if (const IPCTypeInfo* info = IPCFindType(GetWord(bytes + 4)); info && info->size != size)
    return "record size does not match its type";
  return nullptr;
}

// Puts a zero in the last byte of each Text field, so that a sender's unterminated text can't run
// into the next field. Data fields are left alone, since their last byte may be content. The
// caller must supply at least 8 bytes, because the type is read before size is looked at.
void IPCTerminateTexts(std::uint8_t* bytes, std::size_t size) {
  const IPCTypeInfo* info = IPCFindType(GetWord(bytes + 4));
  if (!info) return;
  for (std::size_t i = 0; i < info->fieldCount; ++i) {
    const IPCField& f = info->fields[i];
    // A field that does not lie wholly within size is skipped rather than written outside the
    // record.
    if (f.kind == IPCFieldKind::Text && static_cast<std::size_t>(f.offset) + f.width <= size)
      bytes[f.offset + f.width - 1] = 0;
  }
}

namespace {

// Keeps the description on one line and its quotes unambiguous: a tab comes out as \x09, a quote
// as \". Bytes from 0x80 up pass unchanged.
void AppendQuoted(std::string& out, const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  // The unsigned type matters: a negative char would pass the test below 0x20 and give a negative
  // index into hex.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace

// One line for logs and tools. An empty record of type 0x1002F reads "0x1002F VM_Unused1002F
// size=16"; fields follow as name=value, in table order.
std::string IPCDescribe(const IPCRecord& record) {
  char head[64];
  std::snprintf(head, sizeof head, "0x%X ", record.type());
  std::string out = head;
  const IPCTypeInfo* info = record.info();
  out += info ? info->name : "unknown";
  out += " size=" + std::to_string(record.size());
  // Without a table row there are no fields to name, so an unknown type shows only its number and
  // size.
  if (!info) return out;
  for (std::size_t i = 0; i < info->fieldCount; ++i) {
    const IPCField& f = info->fields[i];
    out += ' ';
    out += f.name;
    out += '=';
    if (f.kind == IPCFieldKind::Text || f.kind == IPCFieldKind::Data) {
      AppendQuoted(out, record.GetText(f.name));
    } else {
      out += std::to_string(record.Get(f.name));
    }
  }
  return out;
}

// Sets a field from typed text, with the field's kind deciding how the text is read. Numbers may
// be decimal or 0x hexadecimal, with a minus in front of either: "-0x10" is -16.
bool IPCSetFieldFromText(IPCRecord& record, std::string_view field, std::string_view value) {
  const IPCTypeInfo* info = record.info();
  const IPCField* f = info ? IPCFindField(*info, field) : nullptr;
  if (!f) return false;
  if (f->kind == IPCFieldKind::Text || f->kind == IPCFieldKind::Data) return record.SetText(field, value);
  bool negative = !value.empty() && value[0] == '-';
  if (negative) value.remove_prefix(1);
  int base = 10;
  // Asks for more than two characters, so a bare "0x" is read as decimal, stops at the x and is
  // refused below.
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    value.remove_prefix(2);
    base = 16;
  }
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n, base);
  // The whole text must be a number, so "12x" fails on end and "" is refused. The size, without
  // its sign, may not exceed 32 bits; "4294967296" is turned down here because Set would store it
  // as 0.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n > 0xFFFFFFFFull) return false;
  // The sign is applied in 64 bits, so "-5" reaches Set as -5 and is stored as 0xFFFFFFFB.
  return record.Set(field, negative ? -static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n));
}
