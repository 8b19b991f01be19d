/*
 * Lets the user choose music types, folders and a shortest length, then finds the matching files
 * and imports them into the library. The choices travel from the profile into check list boxes and
 * back through SearchChoices; edits stay in the boxes until Search is pressed, so Cancel leaves
 * the profile as it was. CSearchMusicFiles::OnOK saves them, ends its own dialog and runs
 * CSearchProgress with the checked names. That dialog is driven by the finder's messages: a found
 * record triggers an import, a finished folder starts the next, and after the last folder the
 * tables are saved once.
 */
#include "Halvio/Setup/MusicSearch.h"

#include <algorithm>

#include "FilePath.h"
#include "Halvio/Controls/LinkText.h"
#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Dialogs/ProfileHost.h"
#include "Halvio/Library/MusicTables.h"
#include "HalvioIds.h"
#include "StrUtil.h"
#include "platform/shell/Desktop.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/Resources.h"

using namespace dialogs;

namespace {

constexpr UINT IDD_SEARCH_MUSIC = 117;
constexpr UINT IDD_SEARCH_PROGRESS = 118;
constexpr UINT kTypeBox = 1121, kFolderBox = 1097, kMinLength = 1405;
constexpr UINT kAddId = 1000, kEditId = 1098, kDeleteId = 1080;
constexpr UINT kFolderText = 1310, kCurrentText = 1320, kSearchedText = 1341, kAddedText = 1290;

// A string of the table, or the text it holds in a build without the table.
std::string Text(UINT id, const char* fallback) {
  std::string s = LoadStringResource(id);
  return s.empty() ? fallback : s;
}

// Fills the first "%s", or the first "%d" when there is no "%s": "Files Added: %d" with "12" gives
// "Files Added: 12". The value goes in as plain text, so a percent sign in a folder's name is
// harmless, and a format without a placeholder comes back unchanged.
std::string Replace(const std::string& format, const std::string& value) {
  std::string out = format;
  const auto at = out.find("%s") != std::string::npos ? out.find("%s") : out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

void SortNoCase(SearchChoices& list) {
  // The stable sort leaves names that differ only in case in the order they had.
  std::stable_sort(list.begin(), list.end(),
                   [](const SearchChoice& a, const SearchChoice& b) { return StrCmpNoCase(a.name.c_str(), b.name.c_str()) < 0; });
}

bool Listed(const SearchChoices& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const SearchChoice& c) { return StrCmpNoCase(c.name.c_str(), name.c_str()) == 0; });
}

void RegisterTemplates() {
  TemplateBuilder search("Search for Music Files", 485, 309);
  search.Static(3400, "Check the music file types to include:", CRect(14, 12, 200, 30))
      .Add(kTypeBox, "ListBox", WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY, "", CRect(14, 34, 200, 150))
      .Static(3401, "Don't include files smaller than:", CRect(14, 170, 200, 188))
      .Add(kMinLength, "Edit", WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER, "", CRect(14, 192, 70, 212))
      .Static(3402, "seconds", CRect(78, 194, 200, 212))
      .Static(3403, "Specify the folders to search:", CRect(214, 12, 470, 30))
      .Add(kFolderBox, "ListBox", WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY, "", CRect(214, 34, 470, 210))
      .Button(kAddId, "Add Folder...", CRect(214, 220, 299, 243))
      .Button(kEditId, "Edit Folder...", CRect(304, 220, 389, 243))
      .Button(kDeleteId, "Delete Folder", CRect(394, 220, 470, 243))
      .Button(IDOK, "Search...", CRect(140, 270, 215, 293))
      .Button(IDCANCEL, "Cancel", CRect(225, 270, 300, 293))
      .Button(kHelpId, "Help", CRect(310, 270, 385, 293));
  EnsureTemplate(IDD_SEARCH_MUSIC, search.Get());
  // SS_NOPREFIX on the two path lines shows an ampersand in a folder's name as it is, instead of
  // underlining the next letter.
  EnsureTemplate(IDD_SEARCH_PROGRESS, TemplateBuilder("Search Progress", 429, 166)
                                          .Static(kFolderText, "", CRect(14, 12, 415, 32), WS_VISIBLE | SS_NOPREFIX)
                                          .Static(kCurrentText, "", CRect(14, 40, 415, 60), WS_VISIBLE | SS_NOPREFIX)
                                          .Static(kSearchedText, "Files Searched: 0", CRect(14, 72, 200, 92))
                                          .Static(kAddedText, "Files Added: 0", CRect(214, 72, 415, 92))
                                          .Button(IDCANCEL, "Cancel", CRect(177, 124, 252, 147))
                                          .Get());
}

}  // namespace

// ---- the choices in the profile ----------------------------------------------------------------------

namespace music_search {

// Gives an empty string when there is no music folder and HOME is unset, relative or just "/".
// LoadFolders then adds nothing.
std::string DefaultFolder() {
  const std::string music = platform::UserMusicDir();
  if (!music.empty() && DirectoryExists(music.c_str())) return music;
  // Never the root: a search of the whole system is the user's own choice.
  const char* home = std::getenv("HOME");
  return home && *home == '/' && std::string(home) != "/" ? home : "";
}

SearchChoices LoadTypes(IProfileHost& host) {
  strargv known;
  // FileTypesX is a comma-separated list; empty parts such as the middle of "MP3,,WAV" are skipped
  // below.
  known.split(host.GetProfileString("General", "FileTypesX", "MP3,WAV").c_str());
  SearchChoices types;
  for (int i = 0; i < known.argc(); ++i)
    if (known[i] && *known[i]) types.push_back({known[i], 0});
  // The entry is chosen by its place in the profile's list, so this must run before the sort. With
  // three types the third goes (index 2); with four or more the fourth goes (index 3).
  if (types.size() > 2) {
    // Lists longer than the two known types lose one entry, and the short list is noted.
    types.erase(types.begin() + (types.size() >= 4 ? 3 : 2));
    host.WriteProfileString("General", "FileTypes", "MP3,WAV");
  }
  for (SearchChoice& t : types) {
    const bool wav = StrCmpNoCase(t.name.c_str(), "WAV") == 0;
    // Without a stored flag WAV starts unchecked and other types start checked. A stored value
    // other than "0" counts as checked.
    t.checked = host.GetProfileString("FileFolders", "FileTypes" + t.name, wav ? "0" : "1") != "0" ? 1 : 0;
  }
  SortNoCase(types);
  return types;
}

SearchChoices LoadFolders(IProfileHost& host) {
  SearchChoices folders;
  // The loop goes through every slot rather than ending at the first empty one, so a gap in the
  // numbering doesn't hide the folders after it.
  for (int i = 0; i < kMaxSearchFolders; ++i) {
    const std::string value = host.GetProfileString("FileFolders", "FileFolder" + std::to_string(i), "");
    if (value.empty()) continue;
    // The flag follows the last bar: a folder's name may hold one.
    const auto bar = value.rfind('|');
    // "/music/a|b|1" splits into the folder "/music/a|b" and a set mark. An entry without a bar is
    // taken whole as the name and comes in unchecked, since substr with npos runs to the end.
    SearchChoice c{value.substr(0, bar), bar == std::string::npos ? 0 : std::atoi(value.c_str() + bar + 1) != 0};
    // A drive root is kept without the existence test; other folders that are gone drop out of the
    // list here, and out of the profile at the next Save.
    if (!c.name.empty() && (IsDriveRoot(c.name.c_str()) || DirectoryExists(c.name.c_str())))
      folders.push_back(c);
  }
  // This also applies when folders were stored but none of them exists now. If there is no default
  // folder either, the list stays empty and the Search button stays disabled.
  if (folders.empty()) {
    const std::string start = DefaultFolder();
    if (!start.empty()) folders.push_back({start, 1});
  }
  SortNoCase(folders);
  return folders;
}

void Save(IProfileHost& host, const SearchChoices& folders, const SearchChoices& types) {
  // Deleting first keeps old entries of a longer list from coming back: after going from five
  // folders to three, FileFolder3 and FileFolder4 would otherwise still be loaded. The type flags
  // live in the same section and are lost with it, so both lists have to be written in one call.
  host.DeleteProfileSection("FileFolders");
  for (size_t i = 0; i < folders.size() && i < kMaxSearchFolders; ++i)
    host.WriteProfileString("FileFolders", "FileFolder" + std::to_string(i),
                            folders[i].name + "|" + std::to_string(folders[i].checked ? 1 : 0));
  for (const SearchChoice& t : types) host.WriteProfileInt("FileFolders", "FileTypes" + t.name, t.checked ? 1 : 0);
}

strargv Checked(const SearchChoices& list) {
  strargv out;
  for (const SearchChoice& c : list)
    if (c.checked) out.add(c.name);
  return out;
}

void Show(CLocalCheckListBox& box, const SearchChoices& list) {
  dualargv items;
  // The check mark travels as a number in the item's pointer-sized value: 0 or 1, not an address.
  // Read turns it back the same way, so the two must change together.
  for (const SearchChoice& c : list) items.add(c.name.c_str(), reinterpret_cast<void*>(static_cast<std::intptr_t>(c.checked)));
  box.SetItems(items);
}

SearchChoices Read(CLocalCheckListBox& box) {
  dualargv items;
  box.GetItems(items);
  SearchChoices out;
  // Only the value 1 reads back as checked; whatever else the box holds for an entry becomes 0. An
  // entry without text becomes an empty name, which keeps the list's indexes equal to the box's
  // rows.
  for (int i = 0; i < items.argc(); ++i)
    out.push_back({items.argv(i) ? items.argv(i) : "", reinterpret_cast<std::intptr_t>(items.value(i)) == 1 ? 1 : 0});
  return out;
}

namespace {

// The folder picker over a disabled owner; empty when cancelled.
std::string PickFolder(CWnd& owner, UINT titleId, const char* title, const std::string& start) {
  // The owner is disabled so that its list cannot be changed by the user while the picker is open;
  // the callers read the box before picking and write it back afterwards. It is enabled again on
  // both outcomes, and before it is brought to the front.
  owner.EnableWindow(FALSE);
  const std::string chosen = CDirectoryPicker(&owner, Text(titleId, title), start).Browse();
  owner.EnableWindow(TRUE);
  owner.SetForegroundWindow();
  return chosen;
}

}  // namespace

bool AddFolder(IProfileHost& host, CWnd& owner, CLocalCheckListBox& box) {
  SearchChoices list = Read(box);
  const std::string chosen = PickFolder(owner, 3013, "Add a folder to search for music", host.MusicFolder());
  // Cancelling, picking a folder already listed in whatever case, or a full list of
  // kMaxSearchFolders leaves the box untouched.
  if (chosen.empty() || Listed(list, chosen) || list.size() >= kMaxSearchFolders) return false;
  list.push_back({chosen, 1});
  SortNoCase(list);
  Show(box, list);
  return true;
}

bool EditFolder(CWnd& owner, CLocalCheckListBox& box) {
  const int sel = box.GetCurSel();
  SearchChoices list = Read(box);
  // GetCurSel gives a negative number when nothing is selected. The index is used on the list
  // directly, which works because Read keeps the box's order.
  if (sel < 0 || sel >= static_cast<int>(list.size())) return false;
  const std::string chosen = PickFolder(owner, 3014, "Edit a folder to search for music", list[static_cast<size_t>(sel)].name);
  if (chosen.empty()) return false;
  // Only the name is replaced, so the folder keeps its check mark. The new name may sort to
  // another row.
  list[static_cast<size_t>(sel)].name = chosen;
  SortNoCase(list);
  Show(box, list);
  return true;
}

bool DeleteFolder(CLocalCheckListBox& box) {
  const int sel = box.GetCurSel();
  SearchChoices list = Read(box);
  if (sel < 0 || sel >= static_cast<int>(list.size())) return false;
  list.erase(list.begin() + sel);
  Show(box, list);
  // The selection stays on the same row, which now holds the next folder, or moves to the new last
  // row. Deleting row 2 of three leaves two entries, and min(2, 1) selects row 1.
  if (!list.empty()) box.SetCurSel(std::min(sel, static_cast<int>(list.size()) - 1));
  return true;
}

}  // namespace music_search

// ---- the progress of a search ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSearchProgress, CBlueDialog)
  ON_MESSAGE(WM_MEDIAFINDER_NOTIFY, &CSearchProgress::OnFinderNotify)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSearchProgress::CSearchProgress(const strargv& folders, const strargv& types, const MusicSearchTarget& target, CWnd* parent)
    : CBlueDialog(IDD_SEARCH_PROGRESS, FALSE, parent), m_folders(folders), m_types(types), m_target(target) {
  // The template has to be registered before DoModal builds the window from its id. The folder and
  // type lists are held by reference, so the caller must keep them alive until the dialog has
  // ended.
  RegisterTemplates();
}

void CSearchProgress::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDCANCEL, m_cancel);
}

BOOL CSearchProgress::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(429, 166);
  StandardSkin(m_cancel);
  LoadLayout(IDR_SEARCH_PROGRESS_LAYOUT, "SearchProgress.Dat");
  // The finder reports by messages to this window, so it gets the handle before the first folder
  // is started.
  m_finder.Init(GetSafeHwnd(), WM_MEDIAFINDER_NOTIFY);
  m_added = m_searched = m_imported = 0;
  if (m_folders.argc() > 0) {
    StartFolder(0);
  } else {
    // Without folders there is no finder to send the end message, so the handler is called
    // directly and the dialog goes straight to its Done state.
    OnFinderNotify(kFinderFinished, 0);
  }
  return TRUE;
}

void CSearchProgress::StartFolder(int index) {
  SetDlgItemText(kFolderText, Replace(Text(IDS_SEARCHING_FOLDER, "Searching Folder: %s"), m_folders[index]));
  strargv one;
  one.add(m_folders[index]);
  // Set before the finder starts, so that the end message of this folder already finds the index
  // of the next one.
  m_nextFolder = index + 1;
  m_finder.Start(one, m_types);
}

void CSearchProgress::ImportFound() {
  // The finder waits while held, so nothing is appended during the import; the records are
  // still read through its lock.
  m_finder.hold = 1;
  const int count = m_finder.GetFoundCount();
  std::string last;
  if (count > 0 && m_finder.GetFoundFileName(count - 1, last) == S_OK) SetDlgItemText(kCurrentText, last);
  const int addedBefore = m_added;
  // Catches up on all records not yet imported, not just the one that caused the message. If three
  // are waiting, the first message imports all three and the next two find nothing left. An
  // unreadable record is passed over for good, because the index still advances.
  for (; m_imported < count; ++m_imported) {
    MediaInfo info;
    if (m_finder.GetFound(m_imported, info) != S_OK || !m_target.tables) continue;
    std::string name;
    int links = 0;
    if (m_target.tables->AddTrackFromMediaInfo(&info, TRUE, &name, &links) > 0 || links > 0) ++m_added;
  }
  // Nothing is painted within the loop: the count is shown once, as it stands after it.
  if (m_added != addedBefore) SetDlgItemText(kAddedText, Replace(Text(IDS_FILES_ADDED, "Files Added: %d"), std::to_string(m_added)));
  // Counts messages rather than records, so the total comes out right even when one message
  // imported several records at once.
  ++m_searched;
  SetDlgItemText(kSearchedText, Replace(Text(IDS_FILES_SEARCHED, "Files Searched: %d"), std::to_string(m_searched)));
  m_finder.hold = 0;
}

LRESULT CSearchProgress::OnFinderNotify(WPARAM what, LPARAM) {
  if (what == kFinderEnteringFolder) {
    SetDlgItemText(kCurrentText, m_finder.CurrentFolder());
  } else if (what == kFinderRecordAdded) {
    ImportFound();
  } else if (what == kFinderFinished && !m_finished) {
    // The finder's list and the import index are reset together; an old index would skip the first
    // records of the next folder.
    m_finder.ClearFound();
    m_imported = 0;
    if (m_nextFolder < m_folders.argc()) {
      StartFolder(m_nextFolder);
    } else {
      m_cancel.SetWindowText(Text(IDS_DONE, "Done"));
      MessageBeep(MB_OK);
      m_finished = true;
      SaveAdded();
    }
  }
  return 0;
}

// The tracks found are on the disk as soon as the search ends (a save that a crash cannot
// half-do), not only when the dialog is closed.
void CSearchProgress::SaveAdded() {
  // Reached at the end of the search and again when the dialog closes; the flag lets only the
  // first call save.
  if (m_saved) return;
  m_saved = true;
  if (m_target.tables) {
    // The derived entries and playlist totals are worked out only when tracks came in, and before
    // Save so that they are stored too.
    if (m_added > 0) {
      m_target.tables->UpdateAllTableEntries();
      m_target.tables->UpdatePlaylistTotals();
    }
    m_target.tables->Save();
  }
  if (m_target.afterSave) m_target.afterSave();
}

void CSearchProgress::OnCancel() {
  // Stops a running search first and then saves, so the tracks imported up to that moment are kept
  // even on Cancel.
  if (!m_finished) m_finder.Stop();
  SaveAdded();
  EndDialog(m_finished ? IDOK : IDCANCEL);
}

void CSearchProgress::OnDestroy() {
  // Closed while the window still exists, since the finder sends its messages to this window's
  // handle.
  m_finder.Close();
  CBlueDialog::OnDestroy();
}

// ---- the choice of types and folders ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSearchMusicFiles, CBlueDialog)
  ON_CONTROL(CLBN_CHKCHANGE, kTypeBox, &CSearchMusicFiles::UpdateButtons)
  ON_CONTROL(CLBN_CHKCHANGE, kFolderBox, &CSearchMusicFiles::UpdateButtons)
  ON_LBN_SELCHANGE(kTypeBox, &CSearchMusicFiles::UpdateButtons)
  ON_LBN_SELCHANGE(kFolderBox, &CSearchMusicFiles::UpdateButtons)
  ON_LBN_DBLCLK(kTypeBox, &CSearchMusicFiles::UpdateButtons)
  ON_LBN_DBLCLK(kFolderBox, &CSearchMusicFiles::UpdateButtons)
  ON_BN_CLICKED(kAddId, &CSearchMusicFiles::OnAdd)
  ON_BN_CLICKED(kEditId, &CSearchMusicFiles::OnEdit)
  ON_BN_CLICKED(kDeleteId, &CSearchMusicFiles::OnDelete)
  ON_BN_CLICKED(kHelpId, &CSearchMusicFiles::OnHelpButton)
END_MESSAGE_MAP()

CSearchMusicFiles::CSearchMusicFiles(IProfileHost& host, const MusicSearchTarget& target, CWnd* parent)
    : CBlueDialog(IDD_SEARCH_MUSIC, FALSE, parent), m_host(host), m_target(target) {
  RegisterTemplates();
}

void CSearchMusicFiles::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_search);
  DDX_Control(dx, IDCANCEL, m_cancel);
  DDX_Control(dx, kAddId, m_add);
  DDX_Control(dx, kEditId, m_edit);
  DDX_Control(dx, kDeleteId, m_delete);
  DDX_Control(dx, kHelpId, m_help);
  DDX_Control(dx, kTypeBox, m_typeList);
  DDX_Control(dx, kFolderBox, m_folderList);
  DDX_Text(dx, kMinLength, m_minLength);
  DDV_MinMaxInt(dx, m_minLength, 0, 60);
}

BOOL CSearchMusicFiles::OnInitDialog() {
  // Loaded before the base call, which copies the member into the edit box through DoDataExchange.
  // Read later, the box would show the member's initial 20 instead of the stored length.
  m_minLength = m_host.GetProfileInt("General", "MinWAVSize", 20);
  CBlueDialog::OnInitDialog();
  SetSize(485, 309);
  for (CVlkButton* b : {&m_search, &m_cancel, &m_add, &m_edit, &m_delete, &m_help}) StandardSkin(*b);
  LoadLayout(IDR_SEARCH_MUSIC_LAYOUT, "SearchMusic.Dat");
  music_search::Show(m_typeList, music_search::LoadTypes(m_host));
  music_search::Show(m_folderList, music_search::LoadFolders(m_host));
  UpdateButtons();
  return TRUE;
}

void CSearchMusicFiles::UpdateButtons() {
  const bool folders = m_folderList.IsAnyChecked();
  // A search needs at least one checked folder and one checked type. Edit and Delete follow the
  // selected row instead, whatever its check mark.
  m_search.EnableWindow(folders && m_typeList.IsAnyChecked());
  m_add.EnableWindow(m_folderList.GetCount() < kMaxSearchFolders);
  const bool selected = m_folderList.GetCurSel() >= 0;
  m_edit.EnableWindow(selected);
  m_delete.EnableWindow(selected);
}

void CSearchMusicFiles::OnAdd() {
  if (music_search::AddFolder(m_host, *this, m_folderList)) UpdateButtons();
}

void CSearchMusicFiles::OnEdit() {
  if (music_search::EditFolder(*this, m_folderList)) UpdateButtons();
}

void CSearchMusicFiles::OnDelete() {
  if (music_search::DeleteFolder(m_folderList)) UpdateButtons();
}

void CSearchMusicFiles::OnHelpButton() { HtmlHelp(nullptr, "HLVR_Help.chm::/HX_SearchMF.htm>main", HH_DISPLAY_TOPIC, 0); }

void CSearchMusicFiles::OnOK() {
  if (!UpdateData(TRUE)) return;  // the framework said what is wrong with the length
  m_host.WriteProfileInt("General", "MinWAVSize", m_minLength);
  const SearchChoices folders = music_search::Read(m_folderList), types = music_search::Read(m_typeList);
  music_search::Save(m_host, folders, types);
  const strargv searchFolders = music_search::Checked(folders), searchTypes = music_search::Checked(types);
  // This dialog is ended before the progress dialog opens, which is why that one gets this
  // window's parent as its own. The two checked lists are locals of this method and outlive the
  // progress dialog because DoModal returns only when it has closed.
  EndDialog(IDOK);
  CSearchProgress progress(searchFolders, searchTypes, m_target, GetParent());
  m_searchResult = progress.DoModal();
}
