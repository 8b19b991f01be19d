#include <gtest/gtest.h>

#include "Halvio/Library/LookupColumns.h"
#include "tests/Stations/StationsFixture.h"

namespace {

// Stored columns of the AM/FM tables: id, name, location, other, signal, ZIP, frequency,
// call sign, preset, category, home page.
const char* kA1 = "7,Alpha FM,Springfield,,2,12345,101500,KALP,0,Rock,http://alpha";
const char* kA2 = "0,\"Beta, the talk\",Shelbyville,,3,12345,1010,KBET,0,News,";
const char* kOther = "0,Gamma,Far away,,2,99999,95500,KGAM,0,Jazz,";

class RadioStationsTest : public StationsTest {
 protected:
  void SetUp() override {
    StationsTest::SetUp();
    host.profile["Locations/CurrentZIP"] = "12345";
  }
  // The master table as the next user opens it.
  std::vector<CStationRecord> Master() {
    CRecordTable<CStationRecord> master("MasterZIPTable");
    RegisterLookupColumnTypes();
    EXPECT_EQ(0, master.Open(host.folder.c_str()));
    std::vector<CStationRecord> out;
    for (int i = 0; i < master.GetCount(); ++i) out.push_back(*master.Get(i));
    return out;
  }
};

TEST_F(RadioStationsTest, ImportsOnlyTheCurrentZipAndCountsDuplicates) {
  CStationLists lists(&host);
  lists.OpenTables();
  strargv lines = Lines({kA1, kOther, kA2, kA1});
  EXPECT_EQ(3, lists.UpdateRadioStations(lines));

  // Both copies of a repeated line reach the master table; the working table gets it once.
  std::vector<CStationRecord> master = Master();
  ASSERT_EQ(3u, master.size());
  EXPECT_EQ(101500, master[0].frequency);
  EXPECT_NE(7u, master[0].id);  // ids come from the table, never from the line
  EXPECT_EQ("Beta, the talk", master[1].Name());
  EXPECT_EQ(101500, master[2].frequency);

  ASSERT_EQ(2, lists.m_presetZipTable.GetCount());
  EXPECT_EQ("KALP", lists.m_presetZipTable.Get(0)->callSign);
  EXPECT_EQ("KBET", lists.m_presetZipTable.Get(1)->callSign);
  EXPECT_TRUE(host.Traced("Adding station 101500: KALP: Springfield\n"));

  // The categories of the other ZIP code are not taken; the file is sorted with CR LF lines.
  EXPECT_EQ("News\r\nRock\r\n", ReadFileText(TableFile("RadCat.tbl")));

  // A station the working table already holds is neither added nor copied again; the
  // ZIP code compares without regard to case.
  host.profile["Locations/CurrentZIP"] = "ab1";
  strargv again = Lines({"0,Delta,,,2,AB1,88100,KDEL,0,Pop,", "0,Delta,,,2,ab1,88100,KDEL,0,Pop,"});
  EXPECT_EQ(2, lists.UpdateRadioStations(again));
  EXPECT_EQ(5u, Master().size());
  EXPECT_EQ(3, lists.m_presetZipTable.GetCount());
  host.profile["Locations/CurrentZIP"] = "12345";
  EXPECT_EQ(2, lists.UpdateRadioStations(Lines({kA1, kA2})));
  EXPECT_EQ(5u, Master().size());
  EXPECT_EQ(3, lists.m_presetZipTable.GetCount());

  // The working table is saved: a fresh object sees it.
  CStationLists reopened(&host);
  reopened.OpenTables();
  EXPECT_EQ(3, reopened.m_presetZipTable.GetCount());
}

TEST_F(RadioStationsTest, AnImportBeforeTheListsAreOpenedKeepsTheStoredPresetTable) {
  {
    CStationLists earlier(&host);
    earlier.OpenTables();
    host.profile["Locations/CurrentZIP"] = "99999";
    earlier.UpdateRadioStations(Lines({kOther}));
  }
  // The first-run wizard's import comes before anything has opened the lists.
  host.profile["Locations/CurrentZIP"] = "12345";
  CStationLists wizard(&host);
  EXPECT_EQ(2, wizard.UpdateRadioStations(Lines({kA1, kA2})));

  CStationLists reopened(&host);
  reopened.OpenTables();
  std::vector<std::string> calls;
  for (int i = 0; i < reopened.m_presetZipTable.GetCount(); ++i)
    calls.push_back(reopened.m_presetZipTable.Get(i)->callSign);
  EXPECT_EQ((std::vector<std::string>{"KGAM", "KALP", "KBET"}), calls);
}

TEST_F(RadioStationsTest, EmptyListCopiesMissingStationsFromTheMasterTable) {
  {
    CStationLists first(&host);
    first.OpenTables();
    first.UpdateRadioStations(Lines({kA1, kA2, kOther}));
  }
  std::filesystem::remove(TableFile("PresetZIPTable.VTB"));
  std::filesystem::remove(TableFile("PresetZIPTable.VBK"));
  std::filesystem::remove(TableFile("PresetZIPTable.VB2"));
  CStationLists lists(&host);
  lists.OpenTables();
  ASSERT_EQ(0, lists.m_presetZipTable.GetCount());
  EXPECT_EQ(0, lists.UpdateRadioStations(strargv()));
  ASSERT_EQ(2, lists.m_presetZipTable.GetCount());
  EXPECT_EQ("Springfield", lists.m_presetZipTable.Get(0)->Location());
}

TEST_F(RadioStationsTest, OutsideTextsLoseControlCharactersAndDamagedLinesStayHarmless) {
  CStationLists lists(&host);
  lists.OpenTables();
  strargv lines = Lines({"0,\"Bad\tname\",,,2,12345,99100,KBAD,0,\"Ro\x01" "ck\",", "garbage", ""});
  EXPECT_EQ(1, lists.UpdateRadioStations(lines));
  ASSERT_EQ(1, lists.m_presetZipTable.GetCount());
  EXPECT_EQ("Badname", lists.m_presetZipTable.Get(0)->Name());
  EXPECT_EQ("Rock", lists.m_presetZipTable.Get(0)->category);

  // Blank and damaged lines are skipped even when the current ZIP code is empty: they never
  // become frequency-0 stations.
  host.profile["Locations/CurrentZIP"] = "";
  struct Case {
    const char* line;
    int counted;
  } cases[] = {
      {"", 0},
      {"  \t ", 0},
      {"garbage", 0},
      {"0,Nofreq,,,2,,,KNOF,0,Rock,", 0},
      {"0,Badfreq,,,2,,abc,KBAD,0,Rock,", 0},
      {"0,Negative,,,2,,-5,KNEG,0,Rock,", 0},
      {"0,Empty zip,,,2,,99300,KEMP,0,Rock,", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.counted, lists.UpdateRadioStations(Lines({c.line}))) << c.line;
  std::vector<CStationRecord> master = Master();
  ASSERT_EQ(2u, master.size());
  EXPECT_EQ(99100, master[0].frequency);
  EXPECT_EQ(99300, master[1].frequency);
  EXPECT_EQ("", master[1].text6);
}

TEST_F(RadioStationsTest, ProgramsPresetsOverTheCategoriesInTwoPasses) {
  CStationLists lists(&host);
  lists.OpenTables();
  strargv lines = Lines({
      "0,a1,,,2,12345,104000,A1,0,A,", "0,a2,,,2,12345,90100,A2,0,a,",
      "0,a3,,,2,12345,91100,A3,0,A,", "0,a4,,,2,12345,92100,A4,0,A,",
      "0,b1,,,3,12345,99900,B1,0,B,", "0,c1,,,2,12345,88100,C1,0,C,",
      "0,weak,,,1,12345,95000,W,0,B,", "0,am,,,2,12345,1010,AM1,0,A,",
      "0,noCat,,,2,12345,97000,N,0,Other,"});
  lists.UpdateRadioStations(lines);
  lists.RadioCategories().remove(lists.RadioCategories().findNoCase("Other") - 1);

  lists.ProgramRadioPresets(TRUE);
  ASSERT_EQ(4u, host.queued.size());
  std::uint32_t expected[] = {88100, 90100, 99900, 104000};
  for (std::uint32_t n = 0; n < 4; ++n) {
    EXPECT_EQ(VM_SetFMPresetType, host.queued[n].type);
    EXPECT_EQ(n + 1, host.queued[n].preset);
    EXPECT_EQ(expected[n], host.queued[n].frequency);
  }
  EXPECT_TRUE(host.Traced("Chose preset 3 = 90100\n"));

  host.queued.clear();
  lists.ProgramRadioPresets(FALSE);
  ASSERT_EQ(1u, host.queued.size());
  EXPECT_EQ(VM_SetAMPresetType, host.queued[0].type);
  EXPECT_EQ(1010u, host.queued[0].frequency);

  // Never more than six, and nothing for a ZIP code without stations.
  host.queued.clear();
  host.profile["Locations/CurrentZIP"] = "00000";
  lists.ProgramRadioPresets(TRUE);
  EXPECT_TRUE(host.queued.empty());
}

// ---- web stations ----

class WebStationsTest : public StationsTest {
 protected:
  void SetUp() override {
    StationsTest::SetUp();
    RegisterLookupColumnTypes();
    web.Open(host.folder.c_str());
  }
  CWebStationRecord* Add(const std::string& name, const std::string& url, const std::string& supplier) {
    CWebStationRecord* w = web.New();
    w->name = name;
    w->url = url;
    w->supplier = supplier;
    web.AddRecord(w, 0);
    return w;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int i = 0; i < web.GetCount(); ++i) out.push_back(web.Get(i)->name);
    return out;
  }
  CRecordTable<CWebStationRecord> web{"WebTable"};
};

// Stored columns of the web table: id, number, name, preset, category, location, other, URL,
// text, supplier, three texts.
TEST_F(WebStationsTest, NewTableReplacesDirectoryStationsAndKeepsOwnAndPresetStations) {
  Add("Mine", "http://my.own/stream", "");
  CWebStationRecord* kept = Add("Preset one", "http://dir/x?id=55", "vTuner");
  Add("Old directory", "http://dir/x?id=77", "vTuner");
  CWebStationRecord* matched = Add("Matched", "http://dir/x?id=123", "vTuner");
  host.mainWindow = true;
  host.presets[2] = {kWebPresetStation, kept->id};
  host.presets[3] = {kWebPresetStation, matched->id};

  CStationLists lists(&host);
  lists.SetWebTable(&web);
  strargv lines = Lines({
      "0,0,New one,0,Jazz,,,http://dir/y?ID=123,,vTuner,,,",  // matches by number, prefix case ignored
      "0,0,By URL,0,Talk,,,HTTP://MY.OWN/stream,,VTuner,,,",  // supplier differs: matched by URL
      "0,0,Fresh,0,Jazz,,,http://dir/z?id=900,,vTuner,,,",
      "0,0,Fresh again,0,,,,http://dir/q?id=900,,vTuner,,,",
  });
  lists.UpdateWebStations(lines);

  EXPECT_EQ((std::vector<std::string>{"Mine", "Preset one", "Matched", "Fresh"}), Names());
  EXPECT_EQ(3, kept->preset);
  EXPECT_EQ(4, matched->preset);
  EXPECT_EQ("vTuner", web.Get(3)->supplier);
  EXPECT_EQ("Jazz", web.Get(3)->Category());
  EXPECT_TRUE(host.Traced("\tMatched import record 0 with existing record " + std::to_string(matched->id) +
                          ": vTuner ID=123\n"));
  EXPECT_TRUE(host.Traced("UpdateWebStations: remaining records = 3\n"));
  EXPECT_EQ("Jazz\r\nTalk\r\n", ReadFileText(TableFile("RadCat.tbl")));

  // The merged table is on the disk.
  CRecordTable<CWebStationRecord> again("WebTable");
  ASSERT_EQ(0, again.Open(host.folder.c_str()));
  EXPECT_EQ(4, again.GetCount());

  // A table without a usable station line (empty, blank, no address) purges nothing and adds
  // nothing, even without the main window's presets.
  host.mainWindow = false;
  const std::vector<std::string> merged{"Mine", "Preset one", "Matched", "Fresh"};
  for (const strargv& useless : {strargv(), Lines({""}), Lines({"", "  ", "0,0,No address,0,Jazz,,,,,vTuner,,,"})}) {
    lists.UpdateWebStations(useless);
    EXPECT_EQ(merged, Names());
  }

  // Without a main window no preset protects a directory station.
  lists.UpdateWebStations(Lines({"", "0,0,Only,0,,,,http://dir/o?id=1,,vTuner,,,", ""}));
  EXPECT_EQ((std::vector<std::string>{"Mine", "Only"}), Names());
}

TEST_F(WebStationsTest, DirectoryNumberNeedsTheExactSupplierAndTheFirstQuery) {
  struct Case {
    const char* supplier;
    const char* url;
    long long number;
  } cases[] = {
      {"vTuner", "http://d/s?id=42", 42},   {"vTuner", "http://d/s?Id=7&x=1", 7},
      {"VTuner", "http://d/s?id=42", -1},   {"vTuner", "http://d/s?x=1&id=42", -1},
      {"vTuner", "http://d/s", -1},         {"vTuner", "http://d/s?id=", 0},
      {"vTuner", "http://d/s?id=99999999999999999999999", 9999999999999LL},
  };
  for (const Case& c : cases) {
    CWebStationRecord w;
    w.supplier = c.supplier;
    w.url = c.url;
    EXPECT_EQ(c.number, DirectoryStationNumber(w)) << c.supplier << " " << c.url;
  }
}

TEST_F(WebStationsTest, DefaultPresetsBindByNameWithoutSaving) {
  Add("Jazz Radio", "http://j", "vTuner");
  CWebStationRecord* news = Add("News 24", "http://n", "");
  host.profile["WebPresets/DefaultPreset2"] = "news 24";
  host.profile["WebPresets/DefaultPreset5"] = "Nowhere";
  CStationLists lists(&host);
  lists.SetWebTable(&web);
  lists.ApplyDefaultWebPresets();
  EXPECT_EQ(2, news->preset);
  EXPECT_EQ(std::to_string(news->id), host.profile["WebPresetValue/Preset2"]);
  EXPECT_EQ("8", host.profile["WebPresetType/Preset2"]);
  EXPECT_EQ(0u, host.profile.count("WebPresetValue/Preset5"));
  EXPECT_FALSE(std::filesystem::exists(TableFile("WebTable.VTB")));
}

// ---- the install medium's tables ----

// The tables the medium ships are read as the wizard's offline way reads them, on a fresh
// program folder: the ZIP code's stations arrive and the radio's presets get programmed.
TEST_F(RadioStationsTest, TheMediumsOwnTablesImportForTheirZipCodes) {
  const struct {
    const char* zip;
    int stations, am, fm;
  } cases[] = {{"10001", 8, 4, 4}, {"94103", 5, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zip);
    TearDown();
    host = StationTestHost();
    SetUp();
    host.profile["Locations/CurrentZIP"] = c.zip;
    strargv lines;
    const std::string table = std::string(MEDIUM_ZIPS_DIR) + "/" + std::string(c.zip).substr(0, 2) + "XXX.tbl";
    ASSERT_TRUE(LoadStationTableFile(table, lines)) << table;
    CStationLists lists(&host);
    lists.OpenTables();
    EXPECT_EQ(c.stations, lists.UpdateRadioStations(lines));
    ASSERT_EQ(c.stations, lists.m_presetZipTable.GetCount());
    for (int k = 0; k < lists.m_presetZipTable.GetCount(); ++k) {
      const CStationRecord& s = *lists.m_presetZipTable.Get(k);
      EXPECT_EQ(c.zip, s.text6);
      EXPECT_FALSE(s.callSign.empty());
      EXPECT_FALSE(s.category.empty());
      EXPECT_FALSE(s.text2.empty());
    }
    EXPECT_EQ(static_cast<std::size_t>(c.stations), Master().size());

    lists.ProgramRadioPresets(FALSE);
    lists.ProgramRadioPresets(TRUE);
    int am = 0, fm = 0;
    for (const auto& q : host.queued) {
      if (q.type == VM_SetAMPresetType) {
        ++am;
        EXPECT_LT(q.frequency, 2000u);
      }
      if (q.type == VM_SetFMPresetType) {
        ++fm;
        EXPECT_GE(q.frequency, 87500u);
      }
    }
    EXPECT_EQ(c.am, am);
    EXPECT_EQ(c.fm, fm);
  }
}

// ---- files ----

TEST_F(StationsTest, TableFilesAreBoundedAndReplacedWhole) {
  strargv lines;
  WriteFileText(folder / "t.tbl", "a,b\r\nc,d\r\n");
  EXPECT_TRUE(LoadStationTableFile((folder / "t.tbl").string(), lines));
  EXPECT_EQ(2, lines.argc());
  EXPECT_FALSE(LoadStationTableFile((folder / "t.tbl").string(), lines, 4));
  EXPECT_EQ(0, lines.argc());
  EXPECT_FALSE(LoadStationTableFile(folder.string(), lines));
  EXPECT_FALSE(LoadStationTableFile((folder / "missing.tbl").string(), lines));

  std::string path = (folder / "Tables" / "RadCat.tbl").string();
  ASSERT_TRUE(SaveFileReplacing(path, "One\r\n"));
  EXPECT_TRUE(SaveFileReplacing(path, "Two\r\n"));
  EXPECT_EQ("Two\r\n", ReadFileText(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
  // A failed write keeps the old file.
  std::filesystem::create_directory(path + ".new");
  EXPECT_FALSE(SaveFileReplacing(path, "Three\r\n"));
  EXPECT_EQ("Two\r\n", ReadFileText(path));
}

}  // namespace
