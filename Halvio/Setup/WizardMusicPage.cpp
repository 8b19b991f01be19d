// State 11 of the wizard: the music search's choices and the search itself.
#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Setup/WizardPages.h"

using namespace dialogs;

namespace {

constexpr UINT kTypeBox = 1121, kFolderBox = 1097, kMinLength = 1405;
constexpr UINT kAddId = 1000, kEditId = 1098, kDeleteId = 1080;

const WizardPageFrame kMusicFrame{131, "Music Files", 10018, "CSetupMusicFiles.Dat", "HLVR_Help.chm::/HX_SearchMF.htm>main",
                                  true, true};

// Called from the constructor, so the template is registered under the frame's dialog id before
// the page is shown. The control ids given here are the ones the message map and DoDataExchange
// bind to.
void RegisterTemplate() {
  EnsureTemplate(kMusicFrame.dialogId,
                 WizardTemplate(kMusicFrame, "Music Files", "Start Search")
                     .Static(3380,
                             " Select the music file types and directories you would like to search. Then click the Start "
                             "Search\n button.",
                             CRect(20, 50, 486, 84))
                     .Static(3381, "Check the music file types to include:", CRect(20, 86, 208, 112))
                     .Add(kTypeBox, "ListBox", WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY, "",
                          CRect(20, 114, 200, 220))
                     .Static(3382, "Don't include files smaller than:", CRect(20, 232, 200, 250))
                     .Add(kMinLength, "Edit", WS_VISIBLE | WS_BORDER | WS_TABSTOP, "", CRect(20, 254, 70, 274))
                     .Static(3383, "seconds", CRect(78, 256, 200, 274))
                     .Static(3384, "Specify the folders to search:", CRect(214, 92, 486, 110))
                     .Add(kFolderBox, "ListBox", WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY, "",
                          CRect(214, 114, 486, 270))
                     .Button(kAddId, "Add Folder...", CRect(214, 280, 299, 303))
                     .Button(kEditId, "Edit Folder...", CRect(306, 280, 391, 303))
                     .Button(kDeleteId, "Delete Folder", CRect(398, 280, 486, 303))
                     .Get());
}

}  // namespace

// Checking, selecting and double-clicking in either list all lead to UpdateButtons, because it
// rereads both lists in full and needs no word of which one changed.
BEGIN_MESSAGE_MAP(CSetupMusicFiles, CWizardPage)
  ON_CONTROL(CLBN_CHKCHANGE, kTypeBox, &CSetupMusicFiles::UpdateButtons)
  ON_CONTROL(CLBN_CHKCHANGE, kFolderBox, &CSetupMusicFiles::UpdateButtons)
  ON_LBN_SELCHANGE(kTypeBox, &CSetupMusicFiles::UpdateButtons)
  ON_LBN_SELCHANGE(kFolderBox, &CSetupMusicFiles::UpdateButtons)
  ON_LBN_DBLCLK(kTypeBox, &CSetupMusicFiles::UpdateButtons)
  ON_LBN_DBLCLK(kFolderBox, &CSetupMusicFiles::UpdateButtons)
  ON_EN_CHANGE(kMinLength, &CSetupMusicFiles::OnLengthChange)
  ON_BN_CLICKED(kAddId, &CSetupMusicFiles::OnAdd)
  ON_BN_CLICKED(kEditId, &CSetupMusicFiles::OnEdit)
  ON_BN_CLICKED(kDeleteId, &CSetupMusicFiles::OnDelete)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSetupMusicFiles::CSetupMusicFiles(ISetupHost& host, const MusicSearchTarget& target)
    : CWizardPage(kMusicFrame, host), m_target(target) {
  RegisterTemplate();
}

void CSetupMusicFiles::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  DDX_Control(dx, kAddId, m_add);
  DDX_Control(dx, kEditId, m_edit);
  DDX_Control(dx, kDeleteId, m_delete);
  DDX_Control(dx, kTypeBox, m_typeList);
  DDX_Control(dx, kFolderBox, m_folderList);
}

BOOL CSetupMusicFiles::OnInitDialog() {
  CWizardPage::OnInitDialog();
  for (CVlkButton* b : {&m_add, &m_edit, &m_delete}) WizardSkin(*b);
  m_minLength = m_host.GetProfileString("General", "MinWAVSize", "20");
  SetDlgItemText(kMinLength, m_minLength);
  music_search::Show(m_typeList, music_search::LoadTypes(m_host));
  music_search::Show(m_folderList, music_search::LoadFolders(m_host));
  // This first call also fills m_folders and m_types from the lists just shown. OnDestroy saves
  // those copies, so without it a page closed untouched would save copies that had not been
  // filled.
  UpdateButtons();
  GotoDlgCtrl(&m_next);
  return FALSE;
}

void CSetupMusicFiles::UpdateButtons() {
  // Notifications may come before the controls are attached; with no window behind m_next there is
  // nothing to read or enable yet.
  if (!m_next.GetSafeHwnd()) return;
  m_folders = music_search::Read(m_folderList);
  m_types = music_search::Read(m_typeList);
  // Adding stops once the list holds kMaxSearchFolders entries, checked or not.
  m_add.EnableWindow(m_folderList.GetCount() < kMaxSearchFolders);
  const bool selected = m_folderList.GetCurSel() >= 0;
  m_edit.EnableWindow(selected);
  m_delete.EnableWindow(selected);
  // A search needs at least one type and one folder checked: three checked types with no checked
  // folder still leave Next disabled.
  m_next.EnableWindow(m_typeList.IsAnyChecked() && m_folderList.IsAnyChecked());
}

// The length is kept as typed; the library reads it as a number.
void CSetupMusicFiles::OnLengthChange() {
  // Protects the stored setting: a change notice sent before the page is set up would otherwise
  // write the box's empty text over MinWAVSize.
  if (!m_next.GetSafeHwnd()) return;
  m_minLength = GetDlgItemText(kMinLength);
  m_host.WriteProfileString("General", "MinWAVSize", m_minLength);
}

void CSetupMusicFiles::OnAdd() {
  // List changes made by code send no selection notice, so the buttons and the copies are
  // refreshed by hand, and just when a folder was really added. Edit and delete work the same way.
  if (music_search::AddFolder(m_host, *this, m_folderList)) UpdateButtons();
}

void CSetupMusicFiles::OnEdit() {
  if (music_search::EditFolder(*this, m_folderList)) UpdateButtons();
}

void CSetupMusicFiles::OnDelete() {
  if (music_search::DeleteFolder(m_folderList)) UpdateButtons();
}

// Searches from the copies, passing on the checked entries alone, while OnDestroy saves the full
// lists. The length is written first because it is not handed to CSearchProgress. A cancelled
// dialog gives E_FAIL; any other way it ends counts as S_OK.
HRESULT CSetupMusicFiles::StartSearch() {
  m_host.WriteProfileString("General", "MinWAVSize", m_minLength);
  const strargv folders = music_search::Checked(m_folders);
  const strargv types = music_search::Checked(m_types);
  CSearchProgress progress(folders, types, m_target, this);
  return progress.DoModal() == IDCANCEL ? E_FAIL : S_OK;
}

void CSetupMusicFiles::OnNext() {
  // Both buttons stay off while the search runs, so it cannot be started twice or skipped halfway.
  m_next.EnableWindow(FALSE);
  m_skip.EnableWindow(FALSE);
  if (StartSearch() == S_OK) {
    EndDialog(IDOK);
    return;
  }
  // A stopped search leaves the page for another try; what was imported stays.
  m_next.EnableWindow(TRUE);
  m_skip.EnableWindow(TRUE);
  GotoDlgCtrl(&m_next);
}

void CSetupMusicFiles::OnDestroy() {
  // What the user chose stays, whichever way the page closes (from the copies: the page's
  // controls are gone by now).
  music_search::Save(m_host, m_folders, m_types);
  m_host.WriteProfileString("General", "MinWAVSize", m_minLength);
  CWizardPage::OnDestroy();
}
