/*
 * Lets the user move playlists between an available list and a CD image list, and works out
 * whether the image fits the CD and the drive. Both lists hold record ids packed into pointers,
 * and the records are looked up in the playlist table again at each refresh. Moving playlists,
 * changing the type and editing the folder name all end in UpdateSpace, which rebuilds the list
 * texts, the meter and the state of the Make button. It does nothing until OnInitDialog has set
 * m_ready. OK only settles the folder name and closes the dialog.
 */
#include "Halvio/Dialogs/CDImageDialog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Dialogs/DialogsHost.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/MusicTables.h"
#include "HalvioIds.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Help.h"

using namespace dialogs;

namespace {

constexpr int kAdd = 1000;
constexpr int kDel = 1224;
constexpr int kAvailable = 3346;
constexpr int kImage = 3347;
constexpr int kMeterText = 3348;
constexpr int kStoreIn = 3349;
constexpr int kMeter = 3350;
constexpr int kFolder = 3355;
constexpr int kMusicCd = 3358;
constexpr int kMp3Cd = 3359;

void RegisterTemplates() {
  EnsureTemplate(
      IDD_RECORD_CD_IMAGE,
      TemplateBuilder("Make CD Image", 521, 413)
          .Static(3351, "Playlists", CRect(14, 10, 220, 28))
          .Add(kAvailable, "ListBox", WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_EXTENDEDSEL | LBS_NOTIFY, "",
               CRect(14, 30, 220, 240))
          .Button(kAdd, "Add", CRect(224, 100, 296, 124))
          .Button(kDel, "Del", CRect(224, 136, 296, 160))
          .Static(3352, "CD Image", CRect(300, 10, 507, 28))
          .Add(kImage, "ListBox", WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_EXTENDEDSEL | LBS_NOTIFY, "",
               CRect(300, 30, 507, 240))
          .Add(kMusicCd, "Button", WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, "Music CD",
               CRect(14, 250, 160, 268))
          .Add(kMp3Cd, "Button", WS_VISIBLE | BS_AUTORADIOBUTTON, "MP3 CD", CRect(170, 250, 300, 268))
          .Static(kMeterText, "Used %.1f of 650M available (50%)", CRect(14, 276, 507, 294))
          .Static(kMeter, "", CRect(14, 298, 507, 314))
          .Static(kStoreIn, "Store my CD image in:", CRect(14, 322, 507, 340), WS_VISIBLE | SS_NOPREFIX)
          .Add(kFolder, "Edit", WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, "", CRect(14, 342, 200, 364))
          .Button(IDOK, "Make Image", CRect(252, 376, 327, 399), WS_VISIBLE | WS_TABSTOP | WS_GROUP)
          .Button(IDCANCEL, "Cancel", CRect(342, 376, 417, 399))
          .Button(kHelpId, "Help", CRect(432, 376, 507, 399))
          .Get());
}

// The pointer is a number in disguise and must not be dereferenced.
RecordId IdOf(void* value) { return static_cast<RecordId>(reinterpret_cast<std::uintptr_t>(value)); }

// Null when there are no tables or the playlist is no longer in them; FillListTexts uses this to
// drop stale entries.
CPlaylistRecord* FindPlaylist(void* value) {
  CVelkMusicTables* tables = MusicTables();
  return tables ? tables->m_playlistTable.Find(IdOf(value)) : nullptr;
}

}  // namespace

// The pointers must not be null. For type 1, 332,800 KB is 325 MB, which is 50 percent and
// position 500. For type 0, 2,220 seconds is 50 percent of 4,440 and needs 382,429 KB, the
// fraction cut off.
CDImageMeter ComputeCDImageMeter(int imageType, const std::vector<const CPlaylistRecord*>& image) {
  std::int64_t seconds = 0, sizeKb = 0;
  for (const CPlaylistRecord* p : image) {
    seconds += p->seconds + 2;
    sizeKb += p->size;
  }
  CDImageMeter m;
  ILibraryHost& lib = LibraryHost();
  if (imageType == 1) {
    const double mb = static_cast<double>(sizeKb) / 1024.0;
    m.percent = mb * 100.0 / 650.0;
    m.text = "Used " + FloatText(mb, 1) + " of 650M available (" + FloatText(m.percent, 1) + "%)";
    m.neededKb = sizeKb;
  } else {
    m.percent = static_cast<double>(seconds) * 100.0 / kMusicCdSeconds;
    m.text = "Used " + lib.FormatPlayTime(static_cast<int>(seconds)) + " of " + lib.FormatPlayTime(kMusicCdSeconds) +
             " available (" + FloatText(m.percent, 1) + "%)";
    m.neededKb = static_cast<std::int64_t>(static_cast<double>(seconds) * 172.265625);
  }
  // Exactly 100 percent already counts as full. The bar then goes to 0, so the text alone shows
  // how far over the image is.
  if (m.percent >= 100.0) {
    m.full = true;
    m.text += " - ERROR";
    m.position = 0;
  } else {
    m.position = static_cast<int>(m.percent * 10.0);
  }
  return m;
}

std::string CDImageListText(int imageType, const CPlaylistRecord& playlist) {
  std::string name = playlist.name;
  // A cut name takes up to 63 characters with its dots.
  if (name.size() > 60) name = name.substr(0, 60) + "...";
  if (imageType == 1) return Format("%s (%d tracks, %sM)", name.c_str(), playlist.trackCount, FloatText(playlist.size / 1024.0, 1).c_str());
  return Format("%s (%d tracks, %s)", name.c_str(), playlist.trackCount,
                LibraryHost().FormatPlayTime(playlist.seconds + 2 * playlist.trackCount).c_str());
}

BEGIN_MESSAGE_MAP(CRecordCDImage, CBlueDialog)
  ON_BN_CLICKED(kAdd, &CRecordCDImage::OnAdd)
  ON_BN_CLICKED(kDel, &CRecordCDImage::OnDelete)
  ON_BN_CLICKED(kMusicCd, &CRecordCDImage::OnImageType)
  ON_BN_CLICKED(kMp3Cd, &CRecordCDImage::OnImageType)
  ON_LBN_SELCHANGE(kAvailable, &CRecordCDImage::OnListSelChange)
  ON_LBN_SELCHANGE(kImage, &CRecordCDImage::OnListSelChange)
  ON_EN_CHANGE(kFolder, &CRecordCDImage::OnFolderChange)
  ON_BN_CLICKED(kHelpId, &CRecordCDImage::OnHelpButton)
END_MESSAGE_MAP()

CRecordCDImage::CRecordCDImage(CWnd* parent) : CBlueDialog(IDD_RECORD_CD_IMAGE, FALSE, parent) { RegisterTemplates(); }

void CRecordCDImage::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, kAdd, m_add);
  DDX_Control(dx, kDel, m_del);
  DDX_Control(dx, IDOK, m_make);
  DDX_Control(dx, IDCANCEL, m_cancel);
  DDX_Control(dx, kHelpId, m_help);
  DDX_Control(dx, kAvailable, m_availableList);
  DDX_Control(dx, kImage, m_imageList);
  DDX_Control(dx, kMeter, m_meter);
  // The radio is read before the name is checked, so OnImageType, which ignores UpdateData's
  // result, has the new type even when the name is too long. 0 is Music CD and 1 is MP3 CD, the
  // values ComputeCDImageMeter tests.
  DDX_Radio(dx, kMusicCd, m_imageType);
  DDX_Text(dx, kFolder, m_folderName);
  DDV_MaxChars(dx, m_folderName, 12);
}

BOOL CRecordCDImage::OnInitDialog() {
  IDialogsHost& host = DialogsHost();
  // Any stored value but 0 means MP3 CD, so the radio index stays within 0 and 1.
  m_imageType = host.GetProfileInt("Recording", "CDImageType", 1) == 0 ? 0 : 1;
  m_baseFolder = host.MusicFolder();
  // The proposed folder: the first "MUSIC CD nn" not in the Music folder (98 at most).
  std::error_code ec;
  // If all 98 names are taken, the last one stays proposed. With the error code passed, exists
  // gives false on a failure instead of throwing, which ends the search at that name. "MUSIC CD
  // 01" has 11 characters, within the limit of 12.
  for (int n = 1; n <= 98; ++n) {
    m_folderName = Format("MUSIC CD %02d", n);
    if (!std::filesystem::exists(std::filesystem::path(m_baseFolder) / m_folderName, ec)) break;
  }
  m_available.clear();
  m_image.clear();
  if (CVelkMusicTables* tables = MusicTables()) {
    // The texts are left empty here; UpdateSpace at the end fills them in for the current type.
    for (int i = 0; i < tables->m_playlistTable.GetCount(); ++i)
      m_available.add("", reinterpret_cast<void*>(static_cast<std::uintptr_t>(tables->m_playlistTable.GetAt(i)->id)));
  }
  // The type and folder name are set before this call because the base class moves them into the
  // controls.
  CBlueDialog::OnInitDialog();
  SetSize(521, 413);
  for (CVlkButton* b : {&m_make, &m_cancel, &m_help}) StandardSkin(*b);
  for (CVlkButton* b : {&m_add, &m_del}) {
    b->SetBitmaps(424, 420, 425, 423, 0, 0);
    b->SizeToContent();
  }
  LoadLayout(IDR_RECORD_CD_IMAGE_LAYOUT, "RecordCDImage.Dat");
  m_meter.SetRange(0, 1000);
  SetDlgItemText(kStoreIn, Format("Store my CD image in: %s/", m_baseFolder.c_str()).c_str());
  // Filling the folder field can already raise OnFolderChange; until this point such calls are
  // ignored, as the lists and the meter are not set up.
  m_ready = true;
  UpdateSpace();
  return TRUE;
}

// Expects row i of the box to be entry i of the list. The boxes have no LBS_SORT, so adding the
// rows in list order keeps it that way.
void CRecordCDImage::FillListTexts(dualargv& list, CListBox& box) {
  // The selection is remembered by playlist, not by row, since dropping entries moves the rows.
  std::vector<void*> selected;
  for (int i = 0; i < box.GetCount(); ++i)
    if (box.GetSel(i) > 0 && i < list.argc()) selected.push_back(list.value(i));
  // Runs backwards so that a removal does not shift entries still to be visited. Once the missing
  // playlists are gone, the lookups below and in UpdateSpace find a record for every entry.
  for (int i = list.argc() - 1; i >= 0; --i)
    if (!FindPlaylist(list.value(i))) list.remove(i);
  for (int i = 0; i < list.argc(); ++i) list.setKey(i, CDImageListText(m_imageType, *FindPlaylist(list.value(i))).c_str());
  box.ResetContent();
  for (int i = 0; i < list.argc(); ++i) {
    box.AddString(list.argv(i));
    if (std::find(selected.begin(), selected.end(), list.value(i)) != selected.end()) box.SetSel(i, TRUE);
  }
}

void CRecordCDImage::UpdateSpace() {
  if (!m_ready) return;
  IDialogsHost& host = DialogsHost();
  host.WriteProfileInt("Recording", "CDImageType", m_imageType);
  FillListTexts(m_available, m_availableList);
  FillListTexts(m_image, m_imageList);
  std::vector<const CPlaylistRecord*> image;
  for (int i = 0; i < m_image.argc(); ++i) image.push_back(FindPlaylist(m_image.value(i)));
  const CDImageMeter meter = ComputeCDImageMeter(m_imageType, image);
  std::string text = meter.text;
  // Read from the field itself: m_folderName follows the typing only after UpdateData.
  const bool named = !GetDlgItemText(kFolder).empty();
  bool enable = false;
  if (meter.full) {
    m_meter.SetPos(0);
    MessageBeep(MB_OK);
  } else {
    m_meter.SetPos(meter.position);
    enable = named && m_image.argc() > 0;
  }
  if (enable) {
    // The drive is checked only when the image could otherwise be made. A negative answer counts
    // as no space.
    std::int64_t free = host.FreeSpace(m_baseFolder);
    if (free < 0) free = 0;
    // 20 MB are asked for on top of the image: 332,800 KB needs 345 MB free.
    const double neededMb = static_cast<double>(meter.neededKb) / 1024.0 + 20.0;
    if (static_cast<double>(free) / 1048576.0 < neededMb) {
      text = "ERROR: Need " + FloatText(neededMb, 1) + "M, but only " + FloatText(static_cast<double>(free) / 1048576.0, 1) +
             "M free on drive.";
      MessageBeep(MB_OK);
      enable = false;
    }
  }
  m_make.EnableButton(enable);
  SetDlgItemText(kMeterText, text.c_str());
  // Refilling the boxes may have changed what is selected, so Add and Del are set again.
  OnListSelChange();
}

void CRecordCDImage::OnListSelChange() {
  m_add.EnableButton(m_availableList.GetSelCount() > 0);
  m_del.EnableButton(m_imageList.GetSelCount() > 0);
}

void CRecordCDImage::Move(dualargv& from, CListBox& fromBox, dualargv& to) {
  // The entry and its row go together, and i stays put after a removal because the next one has
  // moved into its place.
  for (int i = 0; i < from.argc();) {
    if (fromBox.GetSel(i) > 0) {
      to.add(from.argv(i), from.value(i));
      from.remove(i);
      fromBox.DeleteString(static_cast<UINT>(i));
    } else {
      ++i;
    }
  }
  // Both selections are cleared before UpdateSpace. The target list has grown and is about to be
  // sorted while its box still shows the old rows, so a kept selection would land on other
  // playlists.
  m_availableList.SetSel(-1, FALSE);
  m_imageList.SetSel(-1, FALSE);
  to.sortNoCase();
  UpdateSpace();
}

void CRecordCDImage::OnAdd() { Move(m_available, m_availableList, m_image); }
void CRecordCDImage::OnDelete() { Move(m_image, m_imageList, m_available); }

void CRecordCDImage::OnImageType() {
  UpdateData(TRUE);
  UpdateSpace();
}

void CRecordCDImage::OnFolderChange() {
  if (m_ready) UpdateSpace();
}

void CRecordCDImage::OnHelpButton() { HtmlHelp(nullptr, "HLVR_Help.chm::/Record_cd_image.htm>main", HH_DISPLAY_TOPIC, 0); }

void CRecordCDImage::OnOK() {
  if (!UpdateData(TRUE)) return;  // a name of more than 12 characters
  // The name becomes one folder inside the Music folder, never a way out of it.
  m_folderName = SafePathComponent(m_folderName);
  // Closes directly: MFC's own OnOK would read the field again and put the typed name back over
  // the cleaned one.
  EndDialog(IDOK);
}
