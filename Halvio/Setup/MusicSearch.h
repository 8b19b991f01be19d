// The music-file search: the types and folders it covers (kept in the profile), the dialog that
// chooses them, and the progress dialog that runs the file finder folder by folder and imports
// every file it finds into the music library.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Argv.h"
#include "AudioParseLib/MediaFinder.h"
#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/ControlMessages.h"
#include "Halvio/Controls/LocalControls.h"
#include "Halvio/Controls/VlkButton.h"

class CVelkMusicTables;
class IProfileHost;

constexpr int kMaxSearchFolders = 20;

// A file type or a folder with its check mark.
struct SearchChoice {
  std::string name;
  int checked = 0;
  bool operator==(const SearchChoice&) const = default;
};
using SearchChoices = std::vector<SearchChoice>;

namespace music_search {

// The choices live in the profile of `host`.
// General/FileTypesX with each type's FileFolders/FileTypes<type>, sorted without case.
SearchChoices LoadTypes(IProfileHost& host);
// FileFolder0 to FileFolder19, existing folders only; with none left, the user's music folder,
// checked. Sorted without case.
SearchChoices LoadFolders(IProfileHost& host);
// Deletes the FileFolders section, then writes the folders in order and each type's flag.
void Save(IProfileHost& host, const SearchChoices& folders, const SearchChoices& types);
// The folder a search starts from by default: the desktop's music folder, else the home folder.
std::string DefaultFolder();
// The names of the checked entries, in order.
strargv Checked(const SearchChoices& list);
void Show(CLocalCheckListBox& box, const SearchChoices& list);
SearchChoices Read(CLocalCheckListBox& box);

// The folder box's commands, shared by the search dialog and the wizard's music page; each
// opens the folder picker over `owner` (disabled meanwhile). True when the list changed. A new
// folder is picked from the host's Music folder.
bool AddFolder(IProfileHost& host, CWnd& owner, CLocalCheckListBox& box);
bool EditFolder(CWnd& owner, CLocalCheckListBox& box);
bool DeleteFolder(CLocalCheckListBox& box);

}  // namespace music_search

// What the search imports into, and what follows each save of it (the playlist editor's Undo
// ends with a save outside the editor).
struct MusicSearchTarget {
  CVelkMusicTables* tables = nullptr;
  std::function<void()> afterSave;
};

// "Search Progress": searches one folder after the other, imports what the finder reports.
class CSearchProgress : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CSearchProgress(const strargv& folders, const strargv& types, const MusicSearchTarget& target, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  // Cancel while searching, Done afterwards.
  void OnCancel() override;

  int m_added = 0, m_searched = 0;
  bool m_finished = false;
  MediaFinder m_finder;
  CVlkButton m_cancel;

 protected:
  LRESULT OnFinderNotify(WPARAM what, LPARAM);
  void OnDestroy() override;
  void ImportFound();
  void StartFolder(int index);
  void SaveAdded();

  const strargv& m_folders;
  const strargv& m_types;
  MusicSearchTarget m_target;
  int m_nextFolder = 0, m_imported = 0;
  bool m_saved = false;
};

// "Search for Music Files": the types, the folders and the shortest length, then the search.
class CSearchMusicFiles : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  // The choices are read from and kept in the profile of `host`.
  CSearchMusicFiles(IProfileHost& host, const MusicSearchTarget& target, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  CLocalCheckListBox m_typeList, m_folderList;
  CVlkButton m_search, m_cancel, m_add, m_edit, m_delete, m_help;
  int m_minLength = 20;
  // The last search's progress dialog result (IDOK all searched, IDCANCEL stopped), 0 before.
  int m_searchResult = 0;

 protected:
  void UpdateButtons();
  void OnAdd();
  void OnEdit();
  void OnDelete();
  void OnHelpButton();

  IProfileHost& m_host;
  MusicSearchTarget m_target;
};
