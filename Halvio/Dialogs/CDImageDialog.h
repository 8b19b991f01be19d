// Choosing the playlists of a CD image, its type (Music CD or MP3 CD) and its folder, with a
// meter of how much of the CD they fill and a check of the free space.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Argv.h"
#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/LocalControls.h"
#include "Halvio/Controls/VlkButton.h"

struct CPlaylistRecord;

constexpr UINT IDD_RECORD_CD_IMAGE = 525;
constexpr int kMusicCdSeconds = 4440;
constexpr int kMp3CdKb = 665600;

// The meter over the image's playlists: 0 Music CD (time, 2 s per playlist), 1 MP3 CD (size).
struct CDImageMeter {
  std::string text;
  double percent = 0;
  bool full = false;           // at or over 100 percent: " - ERROR"
  std::int64_t neededKb = 0;   // space the image takes on the drive
  int position = 0;            // of the 0-1000 progress bar
};
CDImageMeter ComputeCDImageMeter(int imageType, const std::vector<const CPlaylistRecord*>& image);

// The list text of a playlist for the image type.
std::string CDImageListText(int imageType, const CPlaylistRecord& playlist);

class CRecordCDImage : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CRecordCDImage(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  int m_imageType = 1;
  std::string m_folderName;
  dualargv m_available;
  dualargv m_image;
  std::string m_baseFolder;
  CVlkButton m_add;
  CVlkButton m_del;
  CVlkButton m_make;
  CVlkButton m_cancel;
  CVlkButton m_help;
  CListBox m_availableList;
  CListBox m_imageList;
  CLocalProgress m_meter;

  void UpdateSpace();

 protected:
  void FillListTexts(dualargv& list, CListBox& box);
  void OnAdd();
  void OnDelete();
  void OnImageType();
  void OnListSelChange();
  void OnFolderChange();
  void OnHelpButton();
  void Move(dualargv& from, CListBox& fromBox, dualargv& to);
  bool m_ready = false;
};
