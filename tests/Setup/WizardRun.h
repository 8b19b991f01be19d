// The wizard from start to end through its windows, each page answered as a user would: what
// the run on the test bench and the run on the real monitor and radio share.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Halvio/Setup/WizardPages.h"
#include "Halvio/Stations/StationData.h"
#include "platform/os/Profile.h"
#include "platform/ui/Wnd.h"
#include "tests/Dialogs/Fixture.h"
#include "tests/MP3ParseLib/MediaFixtures.h"

namespace wizard_run {

// A dialog fixture whose program and state folders are its own and whose sound is the
// virtual card, as the wizard's pages read all three.
class WizardFixture : public dialogs_test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    setenv("HALVIO_PROGRAM_DIR", root.c_str(), 1);
    setenv("HALVIO_STATE_DIR", root.c_str(), 1);
    setenv("HALVIO_SOUND_DEVICE", "virtual", 1);
  }
  void TearDown() override {
    unsetenv("HALVIO_PROGRAM_DIR");
    unsetenv("HALVIO_STATE_DIR");
    unsetenv("HALVIO_SOUND_DEVICE");
    DialogFixture::TearDown();
  }
};

struct NoDrives : IWizardDrives {
  int DriveCount() override { return 0; }
  void SelectCDDrive(int) override {}
  bool IsDriveReady() override { return false; }
  bool DriveHasMarker(int) override { return false; }
};

// Calls `act` once on the first visible window of class W still open, when one shows within
// `tries` looks 5 ms apart.
template <class W>
void WhenShown(std::function<void(W&)> act, int tries = 4000) {
  QTimer::singleShot(5, [act, tries] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* found = dynamic_cast<W*>(CWnd::FromWidget(w)); found && found->IsWindowVisible() && !found->GetEndCode()) {
        act(*found);
        return;
      }
    if (tries > 0) WhenShown<W>(act, tries - 1);
  });
}

// Answers the exit question that a page's Cancel opens, once it shows.
inline void AnswerQuestion(bool leave) {
  WhenShown<CCancelDialog>([leave](CCancelDialog& q) { QTest::mouseClick((leave ? q.m_yes : q.m_no).GetWidget(), Qt::LeftButton); });
}

// Runs the wizard and answers every page it shows with `answer` (the dialog ids shown go to
// `shown`); a music search that has ended is closed with Done. A run that hangs is left.
inline HRESULT Run(ISetupHost& host, IWizardPages& pages, IWizardDrives& drives, std::vector<UINT>& shown,
                   const std::function<void(CWizardPage&)>& answer) {
  QObject guard;
  QTimer timer;
  HWND last = nullptr;  // pages follow each other in the same stack slot: tell them by window
  QObject::connect(&timer, &QTimer::timeout, &guard, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* s = dynamic_cast<CSearchProgress*>(CWnd::FromWidget(w)); s && s->m_finished && !s->GetEndCode()) {
        QTest::mouseClick(s->m_cancel.GetWidget(), Qt::LeftButton);
        return;
      }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* page = dynamic_cast<CWizardPage*>(CWnd::FromWidget(w));
      if (!page || page->GetSafeHwnd() == last || !page->IsWindowVisible() || page->GetEndCode()) continue;
      last = page->GetSafeHwnd();
      shown.push_back(page->m_frame.dialogId);
      answer(*page);
      return;
    }
  });
  timer.start(10);
  QTimer::singleShot(60000, &guard, [&shown] {  // a hang, not a slow machine: leave the wizard
    std::string seen;
    for (UINT id : shown) {
      seen += " ";
      seen += std::to_string(id);
    }
    std::string open;
    // Appended piece by piece: GCC 12 takes "text" + std::to_string(...) at -O3 for an
    // overlapping copy (a false -Wrestrict).
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* page = dynamic_cast<CWizardPage*>(CWnd::FromWidget(w))) {
        open += " page ";
        open += std::to_string(page->m_frame.dialogId);
        open += page->IsWindowVisible() ? " visible" : " hidden";
        open += page->m_next.IsWindowEnabled() ? ", Next on" : ", Next off";
        open += ", end code ";
        open += std::to_string(page->GetEndCode());
        open += ";";
      }
    ADD_FAILURE() << "the wizard did not end; pages answered:" << seen << "; open:" << open;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<CDialog*>(CWnd::FromWidget(w)); d && d->IsWindowVisible()) d->EndDialog(IDCANCEL);
  });
  return RunSetupWizard(host, pages, drives);
}

// A user who works offline, registers as Ada Lovelace in 02139, scans, searches and finishes;
// each page's screenshot is taken under `prefix`.
inline void AnswerAsAUser(CWizardPage& p, const std::string& prefix) {
  dialogs_test::Screenshot(p, prefix + std::to_string(p.m_frame.dialogId));
  switch (p.m_frame.dialogId) {
    case 121: return;  // the automatic calibration ends the page by itself
    case 124: QTest::mouseClick(p.GetDlgItem(1067)->GetWidget(), Qt::LeftButton); break;
    case 141:
      p.SetDlgItemText(1131, "Ada");
      p.SetDlgItemText(1145, "Lovelace");
      p.SetDlgItemText(1110, "ada@example.org");
      break;
    case 142: p.SetDlgItemText(1420, "02139"); break;
    case 132:
      QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);  // Begin; the scan ends the page
      return;
    case 131: {
      // Start Search runs the search dialog modally: clicked after this answer has returned,
      // so that the answering timer can close the search with Done.
      QWidget* next = p.m_next.GetWidget();
      QTimer::singleShot(0, next, [next] { QTest::mouseClick(next, Qt::LeftButton); });
      return;
    }
    default: break;
  }
  QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
}

// In `root`: the program's table schema, an install CD with the station table of ZIP codes
// 02xxx (one AM and one FM station in 02139, one FM station elsewhere), and a music folder
// with one song; `ini` names the CD, the ZIP code and the folder to search.
inline void MakeInstallCdAndMusic(const std::string& root, const std::string& ini) {
  namespace fs = std::filesystem;
  fs::create_directories(root + "/Tables");
  for (const char* f : {"TabVer.VSV", "TabSchema.VSK"})
    if (!fs::exists(root + "/Tables/" + f))
      fs::copy_file(std::string(getenv("HALVIO_SOURCE_DIR")) + "/Halvio/Library/Tables/" + f, root + "/Tables/" + f);
  fs::create_directories(root + "/cd/LocalZips");
  // Station tables end their lines with CR LF.
  std::ofstream(root + "/cd/LocalZips/02XXX.tbl") << "0,Alpha AM,Town,,0,02139,1010,WAMA,0,Rock,\r\n"
                                                     "0,Beta FM,Town,,0,02139,101500,WFMB,0,Rock,\r\n"
                                                     "0,Far FM,Away,,0,02999,99500,WFAR,0,Rock,\r\n";
  // The web-station table the program was installed with.
  std::ofstream(root + "/Tables/" + kWebTableFile) << "0,0,Jazz Online,0,Jazz,,,http://jazz.example/live,,,,,\r\n";
  WritePrivateProfileString("General", "InstallCD", (root + "/cd").c_str(), ini.c_str());
  WritePrivateProfileString("Locations", "CurrentZIP", "02139", ini.c_str());
  fs::create_directories(root + "/music");
  fixtures::WriteWav(root + "/music/song.wav", 8000, 1, 8000u * 25);
  WritePrivateProfileString("FileFolders", "FileFolder0", (root + "/music|1").c_str(), ini.c_str());
  WritePrivateProfileString("FileFolders", "FileTypesWAV", "1", ini.c_str());
}

}  // namespace wizard_run
