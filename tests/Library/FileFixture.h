// A library whose tracks have real music files: MP3 files encoded by lame with real tags, WAV
// files, a music folder and a trash inside the test's folder, and a host double that answers
// the delete warning and records what the main window is told.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "AudioParseLib/MediaInfo.h"
#include "LibraryFixture.h"
#include "MP3ParseLib/ID3LibContainer.h"
#include "tests/MP3ParseLib/MediaFixtures.h"

class FileHost : public TestHost {
 public:
  std::string GetProfileString(const std::string& section, const std::string& key,
                               const std::string& def) override {
    // Section and key are joined by a slash, as in "Locations/Music"; an entry that was not set
    // gives the caller's default.
    auto it = strings.find(section + "/" + key);
    return it == strings.end() ? def : it->second;
  }
  // Keeps the id, not the pointer, so later checks do not depend on the record still existing.
  void OnTrackDeleted(CTrackRecord* track) override { deleted.push_back(track->id); }
  int AskForDelete(const std::string& path, const std::string& title, const std::string& protection,
                   const std::string& verb, bool yesToAll, std::uint32_t* flags) override {
    asked.push_back(path);
    // One text per question, title|protection|verb|yesToAll, with the last field as 1 or 0.
    questions.push_back(title + "|" + protection + "|" + verb + "|" + (yesToAll ? "1" : "0"));
    (void)flags;
    return answer;
  }

  std::map<std::string, std::string> strings;
  std::vector<RecordId> deleted;
  std::vector<std::string> asked;
  std::vector<std::string> questions;
  int answer = kAskNo;
};

class FileLibraryTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Installed before Load(), so that loading already works with this host.
    SetLibraryHost(&files);
    lib->Load();
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) oldDataHome = old;
    // Tells an unset variable from an empty one, so that TearDown() can restore either state.
    hadDataHome = old != nullptr;
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    music = (folder / "Music").string();
    files.strings["Locations/Music"] = music;
    haveLame = fixtures::HaveProgram("lame");
  }
  void TearDown() override {
    if (hadDataHome)
      setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    LibraryTest::TearDown();
  }

  // An MP3 file of the given seconds (8 kHz mono) with the given tag frames.
  std::string Mp3(const std::string& relative, int seconds,
                  const std::map<std::string, std::string>& tags = {}) {
    std::string path = (folder / relative).string();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The length is given in samples: 3 seconds are 24000. The check is non-fatal because
    // ASSERT_TRUE cannot be used in a function that returns a value.
    EXPECT_TRUE(fixtures::MakeMp3(path, 8000, 1, 8000u * static_cast<unsigned>(seconds), {"-b", "32"}));
    if (!tags.empty()) {
      ID3LibContainer tag;
      tag.New();
      tag.Link(path.c_str());
      for (const auto& [name, value] : tags) tag.SetValue(name.c_str(), value.c_str());
      EXPECT_EQ(tag.Update(), 0);
    }
    return path;
  }
  std::string Wav(const std::string& relative, int seconds) {
    std::string path = (folder / relative).string();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    fixtures::WriteWav(path, 8000, 1, 8000u * static_cast<unsigned>(seconds));
    return path;
  }
  MediaInfo Describe(const std::string& path) {
    MediaInfo info;
    // A failed parse marks the test as failed, but the test goes on with the description as
    // parse() left it.
    EXPECT_EQ(info.parse(path.c_str()), 1) << path;
    return info;
  }
  // Opens the file again with a new container, so the value comes from the file and not from an
  // earlier tag object.
  std::string TagOf(const std::string& path, const char* name) {
    ID3LibContainer tag;
    std::string value;
    tag.New();
    tag.Link(path.c_str());
    tag.GetValue(name, value);
    return value;
  }
  // Follows the XDG_DATA_HOME set in SetUp(); it builds the path and creates nothing.
  std::filesystem::path Trash() { return folder / "data" / "Trash"; }

  FileHost files;
  std::string music;
  bool haveLame = false;
  std::string oldDataHome;
  bool hadDataHome = false;
};

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body ahead of the
// first Mp3() call; inside a helper it would leave just the helper.
#define NEED_LAME() \
  if (!haveLame) GTEST_SKIP() << "lame is not installed"
