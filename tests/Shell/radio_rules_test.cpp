// The radio and file decisions of the main window without a window, and the station tables.
#include "tests/support/TestFolder.h"
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>

#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Shell/RadioRules.h"
#include "Halvio/Shell/RadioStations.h"

namespace fs = std::filesystem;
using namespace radiorules;

// Checks the decision functions of radiorules with tables of inputs and expected results, then
// runs CRadioStationTables on files in a folder of its own. The station test fills m_master, has
// LoadZip pick one ZIP code and band into Working(), changes that selection and lets SaveEdits
// carry it back. LoadZip has to come before the edits, because SaveEdits works on what Working()
// holds then. A second set of tables opened on the same folder proves that the edits reached the
// disk.
TEST(RadioRules, FrequencyTextsFollowTheRegion) {
  // FM is given in kHz and shown in MHz, so 98500 reads 98.5. Region 4 gives FM an empty text,
  // while AM reads the same in regions 1 and 7.
  struct Case {
    int band, kHz, region;
    const char* text;
  } cases[] = {
      {1, 98500, 1, "98.5 FM"}, {1, 98500, 2, "98.50 FM"}, {1, 98500, 3, "98.5 FM"}, {1, 98500, 4, ""},
      {0, 1010, 1, "1010 AM"},  {0, 1010, 7, "1010 AM"},
  };
  for (const Case& c : cases) EXPECT_EQ(FrequencyText(c.band, c.kHz, c.region), c.text) << c.kHz << " " << c.region;
  EXPECT_EQ(PresetFrequencyText(1, 101100), "101.1");
  EXPECT_EQ(PresetFrequencyText(0, 0), "0");
}

TEST(RadioRules, BandLimitsOfTheRegions) {
  // No band is passed, so a frequency counts if it fits either band of the region. The limits are
  // inclusive: in region 1, 530 is in and 529 is out.
  struct Case {
    int kHz, region;
    bool in;
  } cases[] = {
      {530, 1, true},    {529, 1, false},   {1710, 1, true},  {107900, 1, true}, {108000, 1, false},
      {108000, 2, true}, {522, 2, true},    {1620, 2, false}, {76000, 3, true},  {88100, 3, true},
      {90100, 3, false}, {98500, 0, false}, {1000, 4, false},
  };
  for (const Case& c : cases) EXPECT_EQ(InRegionBands(c.kHz, c.region), c.in) << c.kHz << " " << c.region;
}

TEST(RadioRules, CallSignsAndPresetNumbers) {
  EXPECT_EQ(ShownCallSign("KALP"), "KALP");
  EXPECT_EQ(ShownCallSign("fm 98"), "");
  EXPECT_EQ(ShownCallSign("Am1"), "");
  EXPECT_EQ(ShownCallSign(std::string(40, 'W')), std::string(32, 'W'));
  // The flag decides whether 0 passes as a preset.
  EXPECT_EQ(CheckedPreset(3, false), 3);
  EXPECT_EQ(CheckedPreset(0, false), -1);
  EXPECT_EQ(CheckedPreset(0, true), 0);
  EXPECT_EQ(CheckedPreset(7, true), -1);
  EXPECT_EQ(CheckedPreset(-1, true), -1);
  // Cut to 32 bits this value would be 1, a valid preset, so the range must be checked at full
  // width.
  EXPECT_EQ(CheckedPreset(0x100000001LL, true), -1);
}

TEST(RadioRules, NewFileFilters) {
  NewFileEnv env;
  env.tmp = "/home/u/tmp";
  env.systemTemp = {"/tmp", "/var/tmp"};
  env.trashFolders = {"/home/u/.local/share/Trash", "/media/x/.Trash-1000"};
  env.exportFolder = "/m/Export";
  struct Case {
    const char* path;
    NewFileVerdict verdict;
  } cases[] = {
      {"/m/a.mp3", NewFileVerdict::Accept},
      {"/m/A.WAV", NewFileVerdict::Accept},
      {"/m/noext", NewFileVerdict::NoExtension},
      {"/m.d/noext", NewFileVerdict::NoExtension},
      {"/m/a.wma", NewFileVerdict::BadExtension},
      {"/HOME/u/TMP/x.mp3", NewFileVerdict::InTmp},
      {"/tmp/x.mp3", NewFileVerdict::InSystemTemp},
      {"/tmp2/x.mp3", NewFileVerdict::InSystemTemp},  // the prefix rule
      {"/m/Export/x.mp3", NewFileVerdict::Export},
      {"/m/Export2/x.mp3", NewFileVerdict::Accept},  // whole components only
      {"/m/Z_RAMP30SEC.wav", NewFileVerdict::Rejected},
      {"/home/u/.local/share/Trash/files/x.mp3", NewFileVerdict::Rejected},
      {"/media/x/.Trash-1000/files/x.mp3", NewFileVerdict::Rejected},
  };
  for (const Case& c : cases) {
    const std::string p = c.path;
    // The name is what follows the last slash. For /m.d/noext that is noext, so the dot in the
    // folder's name does not count as an extension.
    EXPECT_EQ(FilterNewFile(p, p.substr(p.rfind('/') + 1), env), c.verdict) << c.path;
  }
  NewFileEnv none;
  EXPECT_EQ(FilterNewFile("/x/a.mp3", "a.mp3", none), NewFileVerdict::Accept);  // unset variables never match
}

TEST(RadioRules, PreviousPlayerCommandKeepsThePathOneArgument) {
  // The path takes the placeholder's place after the command is split, so its space and semicolon
  // split nothing.
  EXPECT_EQ(PlayerCommand("player --open %1", "/m/a b;rm -rf.mp3"),
            (std::vector<std::string>{"player", "--open", "/m/a b;rm -rf.mp3"}));
  EXPECT_EQ(PlayerCommand("\"/opt/my player/p\" %U --x", "/m/a.wav"),
            (std::vector<std::string>{"/opt/my player/p", "/m/a.wav", "--x"}));
  // %i is dropped, and a command without a placeholder gets the path at its end.
  EXPECT_EQ(PlayerCommand("p %i %f", "/a.mp3"), (std::vector<std::string>{"p", "/a.mp3"}));
  EXPECT_EQ(PlayerCommand("p", "/a.mp3"), (std::vector<std::string>{"p", "/a.mp3"}));
  EXPECT_TRUE(PlayerCommand("", "/a.mp3").empty());
}

namespace {

class StationTables : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string made = testsupport::MakeTestFolder("hvstations");
    ASSERT_FALSE(made.empty());
    dir_ = made;
    fs::create_directories(dir_ / "Tables");
    const fs::path tables = QCoreApplication::applicationDirPath().toStdString() + "/../bin/Tables";
    // The tests save into their folder, so they work on copies of these two files.
    for (const char* f : {"TabSchema.VSK", "TabVer.VSV"}) fs::copy_file(tables / f, dir_ / "Tables" / f);
  }
  void TearDown() override {
    std::error_code ec;
    // With the error code, a failed removal does not throw out of TearDown.
    fs::remove_all(dir_, ec);
  }
  static CStationRecord* Station(int kHz, const char* zip, const char* call, const char* name = "") {
    auto* s = new CStationRecord();
    s->frequency = kHz;
    s->text6 = zip;
    s->callSign = call;
    s->text2 = name;
    return s;
  }
  fs::path dir_;
};

}  // namespace

TEST_F(StationTables, RebuildTakesTheZipAndBandAndWritesEditsBack) {
  CRadioStationTables t;
  t.Open(dir_.string());
  t.m_master.AddRecord(Station(98500, "12345", "KAAA"), 0);
  // 70000 is in neither band, yet LoadZip takes it for both.
  t.m_master.AddRecord(Station(70000, "12345", "KEDGE"), 0);
  t.m_master.AddRecord(Station(1010, "12345", "KBBB"), 0);
  t.m_master.AddRecord(Station(99900, "99999", "KOTH"), 0);
  t.m_master.AddRecord(Station(88100, "abc", "KJPN"), 0);

  t.LoadZip("12345", 1);
  ASSERT_EQ(t.Working().GetCount(), 2);  // 98500 and the edge station
  t.LoadZip("12345", 0);
  ASSERT_EQ(t.Working().GetCount(), 2);  // 1010 and the edge station
  // Working() keeps the master's order: KEDGE, then KBBB.
  EXPECT_EQ(t.Working().Get(1)->callSign, "KBBB");

  // Edits reach the master; a station without a ZIP code, one without any text and one out of
  // band never do.
  t.LoadZip("12345", 1);
  t.Working().Get(0)->text2 = "Edited";
  t.Working().AddRecord(Station(101100, "", "KNOZIP"), 0);
  t.Working().AddRecord(Station(101300, "12345", ""), 0);
  t.Working().AddRecord(Station(50000, "12345", "KLOW"), 0);
  t.Working().AddRecord(Station(101500, "12345", "KNEW"), 0);
  // Of six rows only 98500 and 101500 stay.
  t.SaveEdits(1);
  EXPECT_EQ(t.Working().GetCount(), 2);  // 70000 kHz is in no band of region 1 either
  CRadioStationTables reopened;
  reopened.Open(dir_.string());
  // The five first stations and KNEW: KEDGE left Working() but not the master.
  ASSERT_EQ(reopened.m_master.GetCount(), 6);
  EXPECT_EQ(reopened.m_master.Get(0)->text2, "Edited");
  EXPECT_EQ(reopened.m_master.Get(5)->callSign, "KNEW");

  // Region 3 keeps 88100 kHz (inside its FM band), ZIP compared without case.
  t.LoadZip("ABC", 1);
  ASSERT_EQ(t.Working().GetCount(), 1);
  t.SaveEdits(3);
  EXPECT_EQ(t.Working().GetCount(), 1);
  t.SaveEdits(1);
  EXPECT_EQ(t.Working().GetCount(), 1);  // 88100 is in region 1's band too
  t.SaveEdits(5);
  EXPECT_EQ(t.Working().GetCount(), 0);  // no band is valid in an unknown region
}
