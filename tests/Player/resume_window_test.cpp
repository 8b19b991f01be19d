// A music file left for another page and taken up again, with the music files' auto-play at its
// default: it goes on where it was at its own pace, and the next file follows at its own.
#include "PlayerTestSupport.h"

namespace {

namespace fs = std::filesystem;

class ResumedFile : public playtest::PlayerWindowTest {
 protected:
  // Seconds of `hz` the card played from byte `from` on, in tenths of a second.
  double SecondsOf(std::size_t from, int hz) {
    const WAVEFORMATEX f = card_->PlayedFormat();
    if (f.nBlockAlign == 0 || f.wBitsPerSample != 16) return 0;
    const std::vector<BYTE> played = card_->Played();
    const std::size_t chunk = f.nAvgBytesPerSec / 10 / f.nBlockAlign * f.nBlockAlign;
    int chunks = 0;
    for (std::size_t at = from; chunk && at + chunk <= played.size(); at += chunk)
      if (std::abs(playtest::CrossingHz(played.data() + at, chunk / f.nBlockAlign, f.nBlockAlign, f.nSamplesPerSec) - hz) < 25)
        ++chunks;
    return chunks / 10.0;
  }
};

TEST_F(ResumedFile, AFileResumedAfterAPageSwitchPlaysAtItsOwnPace) {
  auto& lib = app_->m_musicTables;
  const int hz[] = {500, 700}, seconds[] = {20, 4};
  std::vector<QueueEntry> queue;
  for (int i = 0; i < 2; ++i) {
    const fs::path file = dir_ / "music" / ("tone" + std::to_string(hz[i]) + ".mp3");
    MakeMp3(file, hz[i], seconds[i]);
    CTrackRecord* t = lib.m_trackTable.New();
    t->title = "Tone " + std::to_string(hz[i]);
    t->path = file.string();
    t->seconds = seconds[i];
    lib.m_trackTable.AddRecord(t, 0);
    queue.push_back({static_cast<int>(t->id), 0, 0});
  }
  lib.UpdateAllTableEntries();
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  app_->m_filePlayMode = 0;
  app_->SetBothQueues(queue);
  app_->SetPlayQueueIndex(0, 1);
  app_->SetPlayQueueIndex(0, -1);
  const std::size_t atStart = card_->Played().size();
  dlg.OnPlayPause();
  // Two seconds into the first file, the AM page comes and goes.
  ASSERT_TRUE(WaitFor([&] { return SecondsOf(atStart, 500) >= 3.0; }, 20000))
      << "the first file did not play: state " << app_->m_playState << ", " << card_->Played().size() << " bytes, "
      << playtest::PlayedHz(*card_, 0.2) << " Hz, " << SecondsOf(atStart, 500) << " s of it";
  // The music files' auto-play at its default from here on: the page's return reads it.
  WritePrivateProfileString("General", "AutoPlayMusicFiles", nullptr, app_->ProfileFile().c_str());
  ASSERT_EQ(app_->GetProfileInt("General", "AutoPlayMusicFiles", -1), -1) << "the key is not gone";
  dlg.SetAMPage();
  ASSERT_EQ(app_->m_page, 1);
  const double left = seconds[0] - app_->GetProfileInt("PriorFileState", "Position", 0);
  ASSERT_GT(left, 4);
  const std::size_t atResume = card_->Played().size();
  dlg.OnModePlayfile();
  ASSERT_EQ(app_->m_page, 3);
  // The rest of the first file is heard whole, then the second file whole.
  ASSERT_TRUE(WaitFor([&] { return SecondsOf(atResume, 700) >= 1.0; }, 30000))
      << "the second file did not follow; of the first " << SecondsOf(atResume, 500) << " s were heard";
  EXPECT_NEAR(SecondsOf(atResume, 500), left, 1.5) << "the resumed file did not play at its own pace";
  EXPECT_TRUE(WaitFor([&] { return SecondsOf(atResume, 700) >= seconds[1] - 1.0; }, 30000))
      << "the second file was not heard whole: " << SecondsOf(atResume, 700) << " s";
  EXPECT_LE(SecondsOf(atResume, 700), seconds[1] + 1.0);
  dlg.OnStop();
}

}  // namespace
