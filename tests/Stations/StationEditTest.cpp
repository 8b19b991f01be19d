/*
 * Checks the rules for typed station frequencies, the text that names a station about to be
 * deleted, and the removal of stations from the stored tables. The table tests write real files
 * into the fixture's folder, open them through a CStationLists, and then reread them with fresh
 * table objects, so what they compare is the disk and not memory. The last test damages the master
 * table's file first and expects an import or a delete to restore it before its own change is
 * saved. Lookup column types are registered before the first table is opened directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/Files.h"
#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Stations/StationEdit.h"
#include "tests/Stations/StationsFixture.h"

namespace {

// The digit in these names is the region whose row uses the text. They are compared whole with the
// verdict's refusal, so a change of wording has to be made here as well.
const char* kFraction1 =
    "The FM frequency is not an allowed fraction, and may only be between 87.7 and 107.9 and must be an odd fraction "
    "in 0.2 steps.";
const char* kRange1 = "The FM frequency may only be between 87.7 and 107.9 and must be an odd fraction.";
// Region 2 has no step of 0.2 to keep: 87.55 is accepted, and 87.45 fails only because it lies
// below the lower limit.
const char* kRange2 = "The FM frequency may only be between 87.50 and 108.00.";
const char* kFraction3 = "The FM frequency is not an allowed fraction, and may only be between 76.0 and 90.0 in 0.1 steps.";
const char* kRange3 = "The FM frequency may only be between 76.0 and 90.0.";
const char* kAm1 = "The AM frequency may only be between 530 and 1710 and must be a multiple of 10";
const char* kAm2 = "The AM frequency may only be between 522 and 1611 and must be a multiple of 9";
const char* kAm3 = "The AM frequency may only be between 531 and 1629 and must be a multiple of 9";
// Shared by the four regions tried below, because the fraction check does not depend on the
// region's band.
const char* kAmFraction = "AM frequencies may not have fractional parts.";

TEST(StationFrequency, EachRegionsRulesGiveTheirExactTexts) {
  // Region 1 refuses in two stages. 87.72 is off the 50-kHz grid and gets the fraction text, while
  // 87.8 is on the grid but an even fraction and gets the range text. Region 3 already gives its
  // fraction text for 76.05, since its step is 0.1.
  struct Case {
    int region;
    bool fm;
    double value;
    const char* refusal;  // nullptr: accepted; "": refused without a text
  } cases[] = {
      {1, true, 87.7, nullptr},    {1, true, 107.9, nullptr},   {1, true, 87.8, kRange1},
      {1, true, 87.75, kRange1},  // on the 50-kHz grid, so the range rule refuses it
      {1, true, 87.72, kFraction1}, {1, true, 108.1, kRange1},  {1, true, 101.1, nullptr},
      {1, false, 530, nullptr},    {1, false, 1710, nullptr},   {1, false, 535, kAm1},
      {1, false, 1720, kAm1},
      {2, true, 87.55, nullptr},   {2, true, 87.45, kRange2},   {2, true, 108.0, nullptr},
      {2, false, 1611, nullptr},   {2, false, 522, nullptr},    {2, false, 1620, kAm2},
      {3, true, 76.1, nullptr},    {3, true, 76.05, kFraction3}, {3, true, 90.1, kRange3},
      {3, false, 531, nullptr},    {3, false, 1629, nullptr},   {3, false, 530, kAm3},
      {0, false, 7, nullptr},      {0, true, 87.72, ""},        {0, true, 150.0, nullptr},
      {4, false, 99999, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.region) + (c.fm ? " FM " : " AM ") + std::to_string(c.value));
    FrequencyVerdict v = CheckStationFrequency(c.region, c.fm, c.value);
    // The flag has to be checked apart from the text: region 0 refuses 87.72 with an empty
    // refusal, which looks the same as the empty text of an accepted value.
    EXPECT_EQ(c.refusal == nullptr, v.accepted);
    EXPECT_EQ(c.refusal ? c.refusal : "", v.refusal);
  }
  // Region 0 takes an AM value as odd as 7 but still refuses 999.5, so whole numbers are demanded
  // even where no band limits apply.
  for (int region : {0, 1, 2, 3}) EXPECT_EQ(kAmFraction, CheckStationFrequency(region, false, 999.5).refusal);
  // Comparisons with NaN are false, so a range test alone could let it through. Region 0 is used
  // because it has no limits that would catch the infinities instead.
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
    for (bool fm : {true, false}) EXPECT_EQ("Please enter a number.", CheckStationFrequency(0, fm, bad).refusal);
  // FM is typed in MHz and stored in kHz, so 101.1 becomes 101100, while AM is typed in kHz and
  // kept as it is. 87.55 has no exact binary form, yet must come out as exactly 87550.
  EXPECT_EQ(101100, EnteredFrequencyKHz(true, 101.1));
  EXPECT_EQ(87550, EnteredFrequencyKHz(true, 87.55));
  EXPECT_EQ(1010, EnteredFrequencyKHz(false, 1010));
}

// The band is worked out from the stored kHz alone: 70000 still reads as AM and is not divided,
// while 87550 is FM and is shown as 87.55. The name follows after a dash only when there is one.
TEST(StationFrequency, DeleteTexts) {
  CStationRecord s;
  struct Case {
    int khz;
    const char* name;
    const char* text;
  } cases[] = {
      {101100, "", "101.1 FM"}, {1010, "", "1010 AM"}, {87550, "", "87.55 FM"}, {70000, "", "70000 AM"},
      {101100, "Jazz", "101.1 FM - Jazz"}, {1010, "Jazz", "1010 AM - Jazz"},
  };
  for (const Case& c : cases) {
    s.frequency = c.khz;
    s.text2 = c.name;
    EXPECT_EQ(c.text, StationDeleteText(s));
  }
}

class StationDeleteTest : public StationsTest {};

TEST_F(StationDeleteTest, AStationHeldTwiceLeavesAllThreeTablesAndOtherZipCodesStay) {
  // Both the copying from the master table and the delete go by this ZIP code, so it is set before
  // either runs.
  host.profile["Locations/CurrentZIP"] = "12345";
  {
    CRecordTable<CStationRecord> master("MasterZIPTable");
    RegisterLookupColumnTypes();
    master.Open(folder.c_str());
    // The record is handed over as a raw pointer and is not deleted here; the table holds it from
    // then on.
    auto add = [&](const char* zip, int khz) {
      auto* s = new CStationRecord;
      s->text6 = zip;
      s->frequency = khz;
      master.AddRecord(s, 0);
    };
    // The same station twice, on purpose: the delete must take both copies, not stop at the first
    // one.
    add("12345", 101100);
    add("12345", 101100);
    add("99999", 101100);
    add("12345", 1010);
    master.SetDirty();
    ASSERT_EQ(0, master.Save(0, folder.c_str()));
  }
  CStationLists lists(&host);
  lists.OpenTables();
  lists.UpdateRadioStations(strargv());  // copies the current ZIP code's stations
  // A separate copy of the 101100 record, so that the two tables do not hold the same pointer.
  lists.m_radioZipTable.AddRecord(new CStationRecord(*lists.m_presetZipTable.Get(0)), 0);
  // Three master records belong to 12345, but the repeated 101100 is copied once, which leaves
  // 101100 and 1010.
  ASSERT_EQ(2, lists.m_presetZipTable.GetCount());

  // Four records go in all, two from the master table and one from each of the other two, so the
  // result of 2 is not a total over the tables.
  EXPECT_EQ(2, DeleteRadioStation(lists, 101100));
  EXPECT_EQ(0, lists.m_radioZipTable.GetCount());
  // On disk: the preset table keeps 1010 kHz; the master table keeps it and the other ZIP code's.
  CStationLists reread(&host);
  reread.OpenTables();
  ASSERT_EQ(1, reread.m_presetZipTable.GetCount());
  EXPECT_EQ(1010, reread.m_presetZipTable.Get(0)->frequency);
  CRecordTable<CStationRecord> master("MasterZIPTable");
  ASSERT_EQ(0, master.Open(folder.c_str()));
  // Four less the two copies of 101100 for 12345. The same frequency under 99999 stays, and the
  // remaining records keep their order.
  ASSERT_EQ(2, master.GetCount());
  EXPECT_EQ("99999", master.Get(0)->text6);
  EXPECT_EQ(1010, master.Get(1)->frequency);
}

TEST_F(StationDeleteTest, WebStationLeavesTheSavedWebTable) {
  CRecordTable<CWebStationRecord> web("WebTable");
  RegisterLookupColumnTypes();
  web.Open(folder.c_str());
  auto* w = new CWebStationRecord;
  w->name = "Jazz";
  std::uint32_t id = web.AddRecord(w, 0);
  CStationLists lists(&host);
  lists.SetWebTable(&web);
  // The first call finds the id and saves the table; the second finds nothing under that id and
  // returns false.
  EXPECT_TRUE(DeleteWebStation(lists, id));
  EXPECT_FALSE(DeleteWebStation(lists, id));
  CRecordTable<CWebStationRecord> reread("WebTable");
  ASSERT_EQ(0, reread.Open(folder.c_str()));
  EXPECT_EQ(0, reread.GetCount());
}

}  // namespace

namespace {

// A station table file written by the engine, of (ZIP code, kHz) stations; its bytes.
std::string StationTableBytes(const std::filesystem::path& folder, const char* name,
                              std::initializer_list<std::pair<const char*, int>> stations) {
  const std::filesystem::path file = folder / "Tables" / (std::string(name) + ".VTB");
  // A file left under this name would be loaded by Open and its stations would be mixed into the
  // result. Opening without a file gives an empty table and still returns 0.
  std::filesystem::remove(file);
  CRecordTable<CStationRecord> table(name);
  RegisterLookupColumnTypes();
  EXPECT_EQ(0, table.Open(folder.c_str()));
  for (auto [zip, khz] : stations) {
    auto* s = new CStationRecord;
    s->text6 = zip;
    s->frequency = khz;
    table.AddRecord(s, 0);
  }
  table.SetDirty();
  EXPECT_EQ(0, table.Save(1, folder.c_str()));
  // The bytes are read before the file is removed again; the caller decides later under which name
  // and in which state they go back.
  std::string bytes = ReadFileText(file);
  std::filesystem::remove(file);
  return bytes;
}

// The kept copies are looked up by the start of their names, because what follows the prefix is
// not fixed.
std::vector<std::filesystem::path> KeptFiles(const std::filesystem::path& folder, const std::string& prefix) {
  return testsupport::FilesStarting(folder / "Tables", prefix);
}

}  // namespace

// A damaged master table met by an import or a delete: the damaged file is kept aside byte
// for byte and told, and every station of it comes back, over an older copy where there is
// one; the stations the preset table holds are not lost with it; the table saved is never the
// damage taken for an empty table.
TEST_F(StationDeleteTest, ADamagedMasterTableIsToldAndItsStationsComeBack) {
  host.profile["Locations/CurrentZIP"] = "12345";
  const std::string whole =
      StationTableBytes(folder, "MasterZIPTable", {{"12345", 101100}, {"12345", 98500}, {"99999", 95000}});
  // Lacks 98500, so a restore that simply fell back on this copy would lose a station and fail the
  // comparison.
  const std::string older = StationTableBytes(folder, "MasterZIPTable", {{"12345", 101100}, {"99999", 95000}});
  const std::string presets = StationTableBytes(folder, "PresetZIPTable", {{"12345", 101100}, {"12345", 98500}});
  std::string damaged = whole;
  // Only the first four bytes are zeroed and the length stays the same. The header is spoiled
  // while the station lines stay whole, which is why all three can come back.
  damaged.replace(0, 4, std::string(4, '\0'));
  struct Case {
    const char* name;
    bool backup, remove;
    // The order matters. With a backup its stations come first and 98500, found only in the
    // damaged file, is added after them; without one the damaged file's own order stands. An
    // imported 88100 goes last, and a delete takes 101100 out.
    std::vector<std::pair<std::string, int>> master;  // what the master file holds after
    const char* holds;
  } cases[] = {
      {"import, no backup", false, false, {{"12345", 101100}, {"12345", 98500}, {"99999", 95000}, {"12345", 88100}},
       "3 stations came back from it; every line of it could be read."},
      {"import, older backup", true, false, {{"12345", 101100}, {"99999", 95000}, {"12345", 98500}, {"12345", 88100}},
       "3 stations came back from it; every line of it could be read."},
      {"delete, no backup", false, true, {{"12345", 98500}, {"99999", 95000}},
       "3 stations came back from it; every line of it could be read."},
      {"delete, older backup", true, true, {{"99999", 95000}, {"12345", 98500}},
       "3 stations came back from it; every line of it could be read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the tables, their backups and the kept copy of the round before, so that exactly one
    // kept file can be expected below.
    for (const auto& e : std::filesystem::directory_iterator(folder / "Tables"))
      if (e.path().filename().string().find("ZIPTable") != std::string::npos) std::filesystem::remove(e.path());
    WriteFileText(TableFile("MasterZIPTable.VTB"), damaged);
    if (c.backup) WriteFileText(TableFile("MasterZIPTable.VBK"), older);
    WriteFileText(TableFile("PresetZIPTable.VTB"), presets);
    CStationLists lists(&host);
    lists.OpenTables();
    // The import is to return 1, for 88100 alone: the three restored stations are not counted as
    // imported.
    if (c.remove)
      DeleteRadioStation(lists, 101100);
    else
      EXPECT_EQ(1, lists.UpdateRadioStations(Lines({"0,New,,,2,12345,88100,KNEW,0,,"})));
    const auto kept = KeptFiles(folder, "MasterZIPTable.VTB.restored-");
    ASSERT_EQ(1u, kept.size());
    EXPECT_TRUE(ReadFileText(kept[0]) == damaged) << "the kept file is not the damaged one byte for byte";
    CRecordTable<CStationRecord> master("MasterZIPTable");
    ASSERT_EQ(0, master.Open(folder.c_str()));
    std::vector<std::pair<std::string, int>> stations;
    for (int i = 0; i < master.GetCount(); ++i) stations.emplace_back(master.Get(i)->text6, master.Get(i)->frequency);
    EXPECT_EQ(c.master, stations);
    const std::string told = lists.TakeDamageText();
    EXPECT_NE(told.find("The station table 'MasterZIPTable' was damaged: its header is damaged."), std::string::npos) << told;
    EXPECT_NE(told.find("The damaged file is kept as '" + kept[0].string() + "'."), std::string::npos) << told;
    EXPECT_NE(told.find(c.holds), std::string::npos) << told;
    // Taking the text also clears it, so the same damage is reported to the user once.
    EXPECT_EQ("", lists.TakeDamageText()) << "told twice";
  }
}
