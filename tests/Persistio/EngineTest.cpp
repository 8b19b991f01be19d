#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "TestTables.h"

TEST(Engine, IdsComeFromTheCounterAndAreNeverReused) {
  SongTable t("Songs");
  EXPECT_EQ(AddSong(t, "a")->id, 1u);
  EXPECT_EQ(AddSong(t, "b")->id, 2u);
  EXPECT_EQ(AddSong(t, "c")->id, 3u);
  EXPECT_EQ(t.NextId(), 4u);
  t.RemoveAll();
  EXPECT_FALSE(t.IsDirty());
  EXPECT_EQ(t.GetCount(), 0);
  EXPECT_EQ(AddSong(t, "d")->id, 4u);
  EXPECT_EQ(t.FindRecord(0), nullptr);
}

TEST(Engine, KeepIdAddLeavesTheCounter) {
  SongTable t("Songs");
  auto* r = t.New();
  r->id = 57;
  EXPECT_EQ(t.AddRecord(r, 1), 57u);
  EXPECT_EQ(t.NextId(), 1u);
  EXPECT_EQ(t.FindRecord(57), r);
}

// Ids close together, far apart and in one probe run, and ids met ahead of their neighbours
// (kept apart first, then among them): every id is found after any mix of adds and removals,
// and a removed one is not.
TEST(Engine, RecordsAreFoundByIdThroughAddsAndRemovals) {
  SongTable t("Songs");
  std::map<std::uint32_t, CRecord*> expected;
  std::mt19937 rng(5);
  auto add = [&](std::uint32_t id) {
    if (expected.count(id)) return;
    auto* r = t.New();
    r->id = id;
    t.AddRecord(r, 1);
    expected[id] = r;
  };
  for (std::uint32_t id : {2500u, 2999u, 2000u}) add(id);
  for (std::uint32_t id = 1; id <= 3000; ++id) add(id);
  for (int i = 0; i < 3000; ++i) add(static_cast<std::uint32_t>(rng()) | 1u);
  for (std::uint32_t k = 0; k < 500; ++k) add(0xFFFF0000u + k * 256);  // many equal low bits
  add(0);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, r] : expected) ids.push_back(id);
    std::shuffle(ids.begin(), ids.end(), rng);
    ids.resize(ids.size() / 3);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i % 2) {
        EXPECT_EQ(t.RemoveRecord(ids[i]), 1) << ids[i];
      }
      expected.erase(ids[i]);
    }
    std::vector<std::uint32_t> batch;
    for (std::size_t i = 0; i < ids.size(); i += 2) batch.push_back(ids[i]);
    EXPECT_EQ(t.RemoveRecords(batch), static_cast<int>(batch.size()));
    for (std::uint32_t id : ids) EXPECT_EQ(t.FindRecord(id), nullptr) << id;
    for (const auto& [id, r] : expected) ASSERT_EQ(t.FindRecord(id), r) << id;
    ASSERT_EQ(t.GetCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < 1000; ++i) add(static_cast<std::uint32_t>(rng() % 20000));
  }
}

TEST(Engine, RemoveRecordClosesTheGap) {
  SongTable t("Songs");
  for (const char* n : {"a", "b", "c", "d"}) AddSong(t, n);
  t.SetDirty(false);
  EXPECT_EQ(t.RemoveRecord(99), 0);
  EXPECT_FALSE(t.IsDirty());
  EXPECT_EQ(t.RemoveRecord(2), 1);
  EXPECT_TRUE(t.IsDirty());
  EXPECT_EQ(t.FindRecord(2), nullptr);
  ASSERT_EQ(t.GetCount(), 3);
  EXPECT_EQ(t.Get(0)->title, "a");
  EXPECT_EQ(t.Get(1)->title, "c");
  EXPECT_EQ(t.Get(2)->title, "d");
}

TEST(Engine, RemoveRecordsTakesManyInOnePassAndKeepsTheOrder) {
  SongTable t("Songs");
  for (const char* n : {"a", "b", "c", "d", "e", "f"}) AddSong(t, n);
  t.SetDirty(false);
  const auto stamp = t.ChangeStamp();
  EXPECT_EQ(t.RemoveRecords({99, 98}), 0);
  EXPECT_FALSE(t.IsDirty());
  EXPECT_EQ(t.ChangeStamp(), stamp);
  // Missing and repeated ids are passed over; indexes over the table see it moved.
  EXPECT_EQ(t.RemoveRecords({5, 2, 99, 2, 6}), 3);
  EXPECT_TRUE(t.IsDirty());
  EXPECT_NE(t.ChangeStamp(), stamp);
  for (std::uint32_t gone : {2u, 5u, 6u}) EXPECT_EQ(t.FindRecord(gone), nullptr);
  ASSERT_EQ(t.GetCount(), 3);
  EXPECT_EQ(t.Get(0)->title, "a");
  EXPECT_EQ(t.Get(1)->title, "c");
  EXPECT_EQ(t.Get(2)->title, "d");
  EXPECT_EQ(t.FindRecord(4), t.Get(2));
  // The table goes on as before: new ids from the counter, single removals.
  EXPECT_EQ(AddSong(t, "g")->id, 7u);
  EXPECT_EQ(t.RemoveRecord(1), 1);
  EXPECT_EQ(t.GetCount(), 3);
}

TEST(Engine, AFreshIdAlreadyPresentIsReported) {
  SongTable t("Songs");
  auto* r = t.New();
  r->id = 1;
  t.AddRecord(r, 1);
  int reports = 0;
  SetAssertReport([&](const char*, int, const std::string&) { ++reports; });
  SongRecord* fresh = AddSong(t, "x");
  SetAssertReport(nullptr);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(t.GetCount(), 2);
  // The fresh record does not take over the id in use.
  EXPECT_EQ(fresh->id, 2u);
  EXPECT_EQ(t.FindRecord(1), r);
  EXPECT_EQ(t.NextId(), 3u);
}
