// Menus, popup menus and accelerator tables. A popup menu runs its own loop and returns the
// chosen command; accelerators turn key messages into WM_COMMAND before the window sees them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ResourceText.h"
#include "platform/ui/Wnd.h"

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MFT_RADIOCHECK = 0x0200;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;

class CMenu {
 public:
  struct Item {
    UINT flags = MF_STRING;
    UINT id = 0;
    std::string text;
    std::unique_ptr<CMenu> popup;
    // Check-mark pictures (not owned): shown in place of the usual marks.
    const CBitmap* uncheckedBitmap = nullptr;
    const CBitmap* checkedBitmap = nullptr;
  };

  CMenu() = default;
  BOOL CreateMenu();
  BOOL CreatePopupMenu();
  // The program's menu resource with that id (Menus.txt).
  BOOL LoadMenu(UINT id);
  BOOL DestroyMenu();
  BOOL AppendMenu(UINT flags, UINT id = 0, const std::string& text = {});
  // With MF_POPUP, `id` is a CMenu* whose items are copied.
  BOOL InsertMenu(UINT position, UINT flags, UINT id = 0, const std::string& text = {});
  BOOL RemoveMenu(UINT position, UINT flags);
  BOOL DeleteMenu(UINT position, UINT flags) { return RemoveMenu(position, flags); }
  CMenu* GetSubMenu(int position) const;
  int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
  UINT GetMenuItemID(int position) const;
  UINT GetMenuState(UINT id, UINT flags) const;
  int GetMenuString(UINT id, std::string& text, UINT flags) const;
  UINT EnableMenuItem(UINT id, UINT enable);
  UINT CheckMenuItem(UINT id, UINT check);
  BOOL ModifyMenu(UINT position, UINT flags, UINT id, const std::string& text);
  BOOL SetMenuItemBitmaps(UINT position, UINT flags, const CBitmap* unchecked, const CBitmap* checked);
  // Shows the menu at a screen point. With TPM_RETURNCMD returns the chosen command (0 when
  // none); otherwise the command goes to `owner` as WM_COMMAND and the result is nonzero
  // when one was chosen. The owner first gets WM_INITMENUPOPUP.
  UINT TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr);
  const std::vector<Item>& items() const { return m_items; }
  bool IsNull() const { return !m_created; }

 private:
  Item* Find(UINT id, UINT flags);
  const Item* Find(UINT id, UINT flags) const;
  bool m_created = false;
  std::vector<Item> m_items;
};

// Runs the update handlers (ON_UPDATE_COMMAND_UI) of the menu's commands, from `owner` up
// its parents: what the owner's WM_INITMENUPOPUP does unless it handles that itself.
void UpdateMenuCommands(CMenu* menu, CWnd* owner);
// The menu as it shows (screenshots).
QImage GrabMenu(const CMenu& menu);

// Headless runs pick the command of a popup menu through this hook: it gets the menu and
// returns the command (0 = dismissed). Without a hook the menu is shown.
void SetPopupMenuHandler(std::function<UINT(const CMenu& menu)> handler);

struct AccelTable {
  std::vector<AccelDef> entries;
};
// The accelerator table of that name (Accelerators.txt); none when absent.
HACCEL LoadAccelerators(const std::string& name);
HACCEL CreateAcceleratorTable(const std::vector<AccelDef>& entries);
// A key message (WM_KEYDOWN / WM_SYSKEYDOWN) matching an entry becomes WM_COMMAND
// (id, 1) sent to `hwnd`; returns 1 then, else 0.
int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg);
