/*
 * Checks the record class and its catalogue of types on their own, with no window and no second
 * process. A table of type ranges and sizes written by hand is held against what Init and
 * IPCAllTypes report. The field tables are then checked for bounds and overlap, and values set by
 * name are looked up as raw words and bytes at their offsets. The last test gives IPCCheckRecord
 * headers whose size and type words disagree. Each test builds its own records, so their order
 * does not matter.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "IPCRecord.h"

namespace {

// The size table, written out by ranges as the catalogue gives it.
struct Range {
  // Both ends are inclusive, so a lone type has first equal to last. The size is in bytes and
  // counts the 12-byte header.
  std::uint32_t first, last, size;
};
const Range kSizes[] = {
    {0x10010, 0x10010, 12}, {0x1001C, 0x1001C, 12}, {0x10023, 0x10023, 12}, {0x10028, 0x10029, 12},
    {0x1002D, 0x1002D, 12}, {0x2000B, 0x2000B, 12}, {0x2000F, 0x20011, 12}, {0x10000, 0x10005, 16},
    {0x1000A, 0x1000F, 16}, {0x10011, 0x10012, 16}, {0x10019, 0x1001A, 16}, {0x1001D, 0x1001D, 16},
    {0x10024, 0x10024, 16}, {0x10027, 0x10027, 16}, {0x1002B, 0x1002B, 16}, {0x1002E, 0x10033, 16},
    {0x10035, 0x10037, 16}, {0x1003B, 0x1003B, 16}, {0x10041, 0x10041, 16}, {0x20003, 0x20007, 16},
    {0x20009, 0x20009, 16}, {0x2000C, 0x2000E, 16}, {0x10007, 0x10007, 20}, {0x10009, 0x10009, 20},
    {0x10018, 0x10018, 20}, {0x1001F, 0x10020, 20}, {0x10025, 0x10026, 20}, {0x10038, 0x10038, 20},
    {0x1003A, 0x1003A, 20}, {0x1003D, 0x1003D, 20}, {0x20001, 0x20002, 20}, {0x2000A, 0x2000A, 20},
    {0x1001E, 0x1001E, 28}, {0x10021, 0x10021, 28}, {0x1002A, 0x1002A, 28}, {0x10039, 0x10039, 28},
    {0x1003C, 0x1003C, 28}, {0x1003E, 0x1003F, 28}, {0x10013, 0x10016, 32}, {0x10006, 0x10006, 36},
    {0x10008, 0x10008, 36}, {0x10040, 0x10040, 140}, {0x10017, 0x10017, 272}, {0x20000, 0x20000, 272},
    {0x10034, 0x10034, 400}, {0x10022, 0x10022, 524}, {0x20008, 0x20008, 548},
};

}  // namespace

TEST(Catalogue, InitGivesEveryTypeItsSizeZeroFilled) {
  std::set<std::uint32_t> listed;
  for (const Range& r : kSizes) {
    for (std::uint32_t t = r.first; t <= r.last; ++t) {
      listed.insert(t);
      IPCRecord rec;
      rec.SetWord(40, 0xFFFFFFFF);  // left over from earlier use
      ASSERT_TRUE(rec.Init(t)) << std::hex << t;
      EXPECT_EQ(rec.size(), r.size) << std::hex << t;
      EXPECT_EQ(rec.type(), t);
      EXPECT_EQ(rec.reserved(), 0u);
      // Runs to the end of the buffer, not of the record: the stale word at byte 40 must be gone
      // even for a 12-byte type. The header below byte 12 is checked just above.
      for (std::size_t i = 12; i < IPC_BUFFER_SIZE; ++i) ASSERT_EQ(rec.data()[i], 0) << std::hex << t << " byte " << i;
    }
  }
  // The catalogue holds exactly these types.
  auto [types, n] = IPCAllTypes();
  ASSERT_EQ(n, listed.size());
  // With the counts equal, finding each catalogue type in the set shows that neither side holds a
  // type the other lacks, as long as the catalogue repeats none.
  for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(listed.count(types[i].type)) << std::hex << types[i].type;
  // Gaps and strangers are no types: size 0, never to be sent.
  for (std::uint32_t t : {0x1001Bu, 0x1002Cu, 0x10042u, 0x20012u, 0u}) {
    // 0x1001B and 0x1002C are holes between listed types; 0x10042 and 0x20012 come just after the
    // last type of their groups.
    IPCRecord rec;
    EXPECT_FALSE(rec.Init(t)) << std::hex << t;
    EXPECT_EQ(rec.size(), 0u);
  }
}

TEST(Catalogue, FieldsLieInsideTheirRecordsAndNeverOverlap) {
  auto [types, n] = IPCAllTypes();
  std::set<std::string> names;
  for (std::size_t i = 0; i < n; ++i) {
    const IPCTypeInfo& t = types[i];
    EXPECT_TRUE(names.insert(t.name).second) << t.name;
    // Compares addresses: the lookup must return the catalogue's own entry, and a name used twice
    // could not do so for both.
    EXPECT_EQ(IPCFindTypeByName(t.name), &t);
    // One flag per byte of the record. The two ASSERTs on offset and width run before the flags
    // are touched, so they also keep the index inside this vector.
    std::vector<bool> used(t.size, false);
    for (std::size_t f = 0; f < t.fieldCount; ++f) {
      const IPCField& field = t.fields[f];
      ASSERT_GE(field.offset, 12) << t.name << "." << field.name;
      ASSERT_LE(field.offset + field.width, t.size) << t.name << "." << field.name;
      for (int b = field.offset; b < field.offset + field.width; ++b) {
        EXPECT_FALSE(used[b]) << t.name << "." << field.name;
        used[b] = true;
      }
    }
  }
  EXPECT_EQ(IPCFindTypeByName("SimulateKey")->type, VM_SimulateKeyType);
  // The lookup ignores case and takes both the full name and the short one without VM_ and Type.
  EXPECT_EQ(IPCFindTypeByName("vm_simulatekeytype")->type, VM_SimulateKeyType);
  EXPECT_EQ(IPCFindTypeByName("NoSuchThing"), nullptr);
}

TEST(Catalogue, NamedFieldsLandAtTheirOffsets) {
  bool ok = false;
  IPCRecord key = IPCRecord::Build(VM_SimulateKeyType, {{"key", 5}}, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(key.Word(12), 5u);

  IPCRecord tod(VM_SetTODType);
  EXPECT_TRUE(tod.Set("hour", 23));
  EXPECT_TRUE(tod.Set("minute", 59));
  EXPECT_TRUE(tod.Set("second", 7));
  EXPECT_EQ(tod.data()[12], 23);
  EXPECT_EQ(tod.data()[13], 59);
  EXPECT_EQ(tod.data()[14], 7);
  EXPECT_EQ(tod.data()[15], 0);

  IPCRecord mixers(VM_EnumMixerType);
  EXPECT_TRUE(mixers.SetText("name2", "USB Audio"));
  EXPECT_TRUE(mixers.Set("mixerId2", 0xDEADBEEF));
  EXPECT_TRUE(mixers.Set("count", 2));
  // Each mixer takes 96 bytes from byte 12 on, so the second begins at 108 and its id, 92 bytes
  // further, at 200. The count is at 396, which is 12 + 4 * 96.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mixers.data() + 12 + 96)), "USB Audio");
  EXPECT_EQ(mixers.Word(12 + 96 + 92), 0xDEADBEEFu);
  EXPECT_EQ(mixers.Get("mixerId2"), 0xDEADBEEF);
  EXPECT_EQ(mixers.Word(396), 2u);

  IPCRecord levels(VM_SetMasterOutputVolumeType);
  EXPECT_TRUE(levels.Set("previousRight", -1));
  EXPECT_EQ(levels.Get("previousRight"), -1);
  EXPECT_EQ(levels.Word(24), 0xFFFFFFFFu);

  // Text is cut to its area and keeps its NUL.
  IPCRecord app(VM_AppMessageType);
  // The area is 260 bytes, 12 to 271: 259 characters are kept and byte 271 holds the NUL.
  EXPECT_TRUE(app.SetText("commandLine", std::string(400, 'x')));
  EXPECT_EQ(app.GetText("commandLine"), std::string(259, 'x'));
  EXPECT_EQ(app.data()[12 + 259], 0);

  // Wrong names and kinds are refused, never written somewhere else.
  EXPECT_FALSE(key.Set("volume", 1));
  EXPECT_FALSE(key.SetText("key", "5"));
  EXPECT_FALSE(app.Set("commandLine", 1));
  // ok is still true from the first Build, so the misspelt name has to turn it false.
  IPCRecord::Build(VM_SimulateKeyType, {{"kye", 5}}, &ok);
  EXPECT_FALSE(ok);

  // Text forms, as the link tool takes them.
  IPCRecord preset(VM_SetFMPresetType);
  EXPECT_TRUE(IPCSetFieldFromText(preset, "preset", "2"));
  EXPECT_TRUE(IPCSetFieldFromText(preset, "frequency", "0x17E7C"));
  EXPECT_FALSE(IPCSetFieldFromText(preset, "frequency", "9x"));
  EXPECT_FALSE(IPCSetFieldFromText(preset, "frequency", ""));
  EXPECT_FALSE(IPCSetFieldFromText(preset, "band", "1"));
  EXPECT_EQ(IPCDescribe(preset), "0x10007 VM_SetFMPresetType size=20 preset=2 frequency=97916");
  IPCRecord input(VM_SelectRecordingInputType);
  // A quote and a newline must come out escaped, which keeps a description on one line.
  IPCSetFieldFromText(input, "input", "C\"D\n");
  EXPECT_EQ(IPCDescribe(input), "0x10040 VM_SelectRecordingInputType size=140 input=\"C\\\"D\\x0a\"");
}

TEST(Catalogue, ArrivingRecordsAreCheckedAgainstTheirType) {
  IPCRecord r(VM_SimulateKeyType);
  // Null means the record is accepted; the second argument is the largest size allowed.
  EXPECT_EQ(IPCCheckRecord(r.data(), 1024), nullptr);
  r.SetWord(0, 20);  // a known type with a size not its own
  EXPECT_NE(IPCCheckRecord(r.data(), 1024), nullptr);
  r.SetWord(0, 8);
  EXPECT_NE(IPCCheckRecord(r.data(), 1024), nullptr);
  r.SetWord(0, 2000);
  EXPECT_NE(IPCCheckRecord(r.data(), 1024), nullptr);
  r.SetWord(4, 0x30000);  // unknown types pass when their size fits
  r.SetWord(0, 1024);
  EXPECT_EQ(IPCCheckRecord(r.data(), 1024), nullptr);
  // The same 1024-byte record fails once the limit is 512, so the limit comes from the caller.
  EXPECT_NE(IPCCheckRecord(r.data(), 512), nullptr);

  IPCRecord app(VM_AppMessageType);
  // Fills all 260 bytes and leaves no NUL; IPCTerminateTexts must give up the last character for
  // one.
  std::memset(app.data() + 12, 'A', 260);
  IPCTerminateTexts(app.data(), app.size());
  EXPECT_EQ(app.GetText("commandLine"), std::string(259, 'A'));
}
