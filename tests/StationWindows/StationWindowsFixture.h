// The station windows over a private program folder: its station lists, a grid owner with a
// tuner region and categories, and answers to the message boxes the windows show.
#pragma once

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "Fixture.h"
#include "Halvio/Controls/GridOwner.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "platform/ui/Controls.h"
#include "tests/support/ShownWindow.h"

namespace stationwindows_test {

class FolderHost : public IStationHost {
 public:
  std::string ProgramFolder() override { return folder; }
  std::string folder;
};

class TestOwner : public CGridOwner {
 public:
  int GetCountryCode() override { return region; }
  void FillRadioCategoryCombo(CComboBox* combo) override {
    combo->ResetContent();
    for (const char* c : {"Jazz", "News", "Rock"}) combo->AddString(c);
  }
  int region = 1;
};

using testsupport::FindShown;

class StationWindowsTest : public dialogs_test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    std::filesystem::create_directories(root + "/Tables");
    for (const char* f : {"TabVer.VSV", "TabSchema.VSK"})
      std::filesystem::copy_file(std::filesystem::path(LIBRARY_TABLES_DIR) / f, root + "/Tables/" + f);
    stations.folder = root;
    lists = std::make_unique<CStationLists>(&stations);
    SetStationWindowLists(lists.get());
    SetGridOwner(&owner);
  }
  void TearDown() override {
    SetGridOwner(nullptr);
    SetStationWindowLists(nullptr);
    lists.reset();
    DialogFixture::TearDown();
  }

  // Answers every message box that shows (with Enter) while the guard lives, keeping texts.
  void AnswerMessageBoxes(QObject& guard) {
    QTimer::singleShot(10, &guard, [this, &guard] {
      if (auto* box = FindShown<CMessageBoxDlg>(); box && !box->GetEndCode()) {
        boxes.push_back(box->m_text.substr(1));
        box->SendMessage(WM_COMMAND, IDOK);
      }
      AnswerMessageBoxes(guard);
    });
  }

  FolderHost stations;
  std::unique_ptr<CStationLists> lists;
  TestOwner owner;
  std::vector<std::string> boxes;
};

}  // namespace stationwindows_test
