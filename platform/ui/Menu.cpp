/*
 * Keeps menus as plain trees of items and builds Qt menus from them only to show or grab one. Menu
 * text resources are parsed into definitions and copied into the tree, where state changes are
 * stored as flag bits. Before a popup is shown, its owner is asked to prepare every level, and
 * command updates write their results back through CCmdUI. The choice is then returned or posted
 * as WM_COMMAND. Accelerators reach the same message by another path, matching key messages
 * against a table.
 */
#include "platform/ui/Menu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <map>

#include "platform/ui/NonClient.h"
#include "platform/ui/Resources.h"

namespace {

// While this is empty, TrackPopupMenu shows a real menu.
std::function<UINT(const CMenu&)> g_menuHandler;

void Fill(CMenu* menu, const std::vector<MenuItemDef>& defs) {
  for (const MenuItemDef& d : defs) {
    if (d.kind == MenuItemDef::Separator) {
      menu->AppendMenu(MF_SEPARATOR);
    } else if (d.kind == MenuItemDef::Popup) {
      menu->AppendMenu(MF_POPUP, 0, d.text);
      // The popup was just appended, so it is the last entry; its own empty menu is filled in
      // place.
      Fill(menu->GetSubMenu(menu->GetMenuItemCount() - 1), d.children);
    } else {
      menu->AppendMenu(MF_STRING, d.command, d.text);
    }
  }
}

// Records each command action's id in `ids`, shared by all levels, so the action returned by exec
// can be traced to its command whichever submenu it came from.
void BuildQMenu(const CMenu& menu, QMenu* q, std::map<QAction*, UINT>* ids) {
  for (const auto& it : menu.items()) {
    if (it.flags & MF_SEPARATOR) {
      q->addSeparator();
    } else if (it.popup) {
      QMenu* sub = q->addMenu(QString::fromStdString(it.text));
      // The submenu's window carries its entry's name, as a torn-off menu does.
      sub->setWindowTitle(sub->title());
      sub->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
      BuildQMenu(*it.popup, sub, ids);
    } else {
      QAction* a = q->addAction(QString::fromStdString(it.text));
      a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
      // A picture replaces the check mark altogether. A null or empty one falls through to the
      // ordinary mark below.
      const CBitmap* mark = (it.flags & MF_CHECKED) ? it.checkedBitmap : it.uncheckedBitmap;
      if (mark && !mark->IsNull()) {
        a->setIcon(QIcon(QPixmap::fromImage(mark->image())));
      } else {
        // Only checked items are made checkable, so unchecked ones show no empty box.
        a->setCheckable(it.flags & MF_CHECKED);
        a->setChecked(it.flags & MF_CHECKED);
        if (it.flags & MFT_RADIOCHECK) {
          // A radio mark: the item stands in an exclusive group of its own.
          auto* group = new QActionGroup(a);
          group->addAction(a);
        }
      }
      (*ids)[a] = it.id;
    }
  }
}

// A submenu answers false both when it lacks the id and when the item is disabled there, so the
// search goes on to later entries. A match directly at this level settles the answer.
bool Enabled(const CMenu& menu, UINT id) {
  for (const auto& it : menu.items()) {
    if (it.popup && Enabled(*it.popup, id)) return true;
    if (!it.popup && !(it.flags & MF_SEPARATOR) && it.id == id) return !(it.flags & (MF_GRAYED | MF_DISABLED));
  }
  return false;
}

}  // namespace

BOOL CMenu::CreateMenu() {
  m_items.clear();
  m_created = true;
  return TRUE;
}

BOOL CMenu::CreatePopupMenu() { return CreateMenu(); }

BOOL CMenu::LoadMenu(UINT id) {
  auto text = ReadWholeFile(ResourceFolder() + "/Menus.txt");
  if (!text) return FALSE;
  auto menus = ParseMenus(*text);
  auto it = menus.find(id);
  if (it == menus.end()) return FALSE;
  // The old items are cleared only once the new menu has been found, so a failed load leaves the
  // menu as it was.
  CreateMenu();
  Fill(this, it->second);
  return TRUE;
}

BOOL CMenu::DestroyMenu() {
  m_items.clear();
  m_created = false;
  return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, UINT id, const std::string& text) {
  return InsertMenu(static_cast<UINT>(m_items.size()), flags | MF_BYPOSITION, id, text);
}

BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT id, const std::string& text) {
  if (!m_created) m_created = true;
  Item item;
  // MF_BYPOSITION only says how to read `position`; it is not part of the item's state.
  item.flags = flags & ~MF_BYPOSITION;
  item.id = (flags & MF_POPUP) ? 0 : id;
  item.text = text;
  if (flags & MF_POPUP) {
    // A popup entry starts with an empty menu of its own and ignores `id`; callers fill it through
    // GetSubMenu.
    item.popup = std::make_unique<CMenu>();
    item.popup->CreatePopupMenu();
  }
  // An unknown command keeps this default and appends the item; a position past the end is clamped
  // to the same place.
  size_t at = m_items.size();
  if (flags & MF_BYPOSITION) {
    at = std::min<size_t>(position, m_items.size());
  } else {
    for (size_t i = 0; i < m_items.size(); ++i)
      if (!m_items[i].popup && m_items[i].id == position) at = i;
  }
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  return TRUE;
}

// By position only this level is considered. By command the search goes depth first through
// submenus and removes the first match. Removing a popup entry destroys its whole submenu, along
// with any pointer obtained from GetSubMenu.
BOOL CMenu::RemoveMenu(UINT position, UINT flags) {
  if (flags & MF_BYPOSITION) {
    if (position >= m_items.size()) return FALSE;
    m_items.erase(m_items.begin() + position);
    return TRUE;
  }
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (!m_items[i].popup && m_items[i].id == position) {
      m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
      return TRUE;
    }
    if (m_items[i].popup && m_items[i].popup->RemoveMenu(position, flags)) return TRUE;
  }
  return FALSE;
}

CMenu* CMenu::GetSubMenu(int position) const {
  if (position < 0 || position >= static_cast<int>(m_items.size())) return nullptr;
  return m_items[position].popup.get();
}

// Popups and bad positions give the all-ones value, while a separator appended without an id gives
// 0. UpdateMenuCommands relies on both to skip them.
UINT CMenu::GetMenuItemID(int position) const {
  if (position < 0 || position >= static_cast<int>(m_items.size())) return static_cast<UINT>(-1);
  const Item& i = m_items[position];
  return i.popup ? static_cast<UINT>(-1) : i.id;
}

// With MF_BYPOSITION `id` is an index into this level only; otherwise it is a command looked up
// depth first, passing over separators. The result points into the item vector, so inserting or
// removing items can invalidate it.
const CMenu::Item* CMenu::Find(UINT id, UINT flags) const {
  if (flags & MF_BYPOSITION) return id < m_items.size() ? &m_items[id] : nullptr;
  for (const Item& i : m_items) {
    if (!i.popup && !(i.flags & MF_SEPARATOR) && i.id == id) return &i;
    if (i.popup)
      if (const Item* f = i.popup->Find(id, flags)) return f;
  }
  return nullptr;
}

CMenu::Item* CMenu::Find(UINT id, UINT flags) { return const_cast<Item*>(static_cast<const CMenu*>(this)->Find(id, flags)); }

// Compare with the all-ones failure value before testing bits, because it has every flag set. A
// greyed, checked item gives 0x0001 | 0x0008 = 0x0009.
UINT CMenu::GetMenuState(UINT id, UINT flags) const {
  const Item* i = Find(id, flags);
  return i ? (i->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP | MFT_RADIOCHECK)) : static_cast<UINT>(-1);
}

int CMenu::GetMenuString(UINT id, std::string& text, UINT flags) const {
  const Item* i = Find(id, flags);
  text = i ? i->text : std::string();
  return static_cast<int>(text.size());
}

UINT CMenu::EnableMenuItem(UINT id, UINT enable) {
  Item* i = Find(id, enable & MF_BYPOSITION);
  if (!i) return static_cast<UINT>(-1);
  const UINT old = i->flags & (MF_GRAYED | MF_DISABLED);
  // MF_ENABLED is 0, so enabling simply means that neither disabling bit is passed.
  i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

UINT CMenu::CheckMenuItem(UINT id, UINT check) {
  Item* i = Find(id, check & MF_BYPOSITION);
  if (!i) return static_cast<UINT>(-1);
  const UINT old = i->flags & MF_CHECKED;
  // The radio bit is cleared along with the check, so a later plain check doesn't keep the round
  // mark.
  i->flags = (i->flags & ~(MF_CHECKED | MFT_RADIOCHECK)) | (check & (MF_CHECKED | MFT_RADIOCHECK));
  return old;
}

// Only the pointers are stored, so both bitmaps must outlive their use by the menu.
BOOL CMenu::SetMenuItemBitmaps(UINT position, UINT flags, const CBitmap* unchecked, const CBitmap* checked) {
  Item* i = Find(position, flags & MF_BYPOSITION);
  if (!i) return FALSE;
  i->uncheckedBitmap = unchecked;
  i->checkedBitmap = checked;
  return TRUE;
}

BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT id, const std::string& text) {
  Item* i = Find(position, flags & MF_BYPOSITION);
  if (!i) return FALSE;
  // The flags are replaced, not merged: a caller that wants to keep a check or grey state must
  // pass it again, as CCmdUI::SetText does.
  i->flags = flags & ~MF_BYPOSITION;
  i->id = id;
  i->text = text;
  return TRUE;
}

void SetPopupMenuHandler(std::function<UINT(const CMenu&)> handler) { g_menuHandler = std::move(handler); }

namespace {

// The owner prepares the menu and each of its submenus (lParam: the submenu's position).
void InitPopups(CMenu* menu, CWnd* owner, UINT index) {
  if (!owner || !owner->m_hWnd) return;
  owner->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), static_cast<LPARAM>(index));
  // The count is read again on each pass because the owner's handler may have changed the menu.
  // Parents are prepared before their submenus.
  for (int i = 0; i < menu->GetMenuItemCount(); ++i)
    if (CMenu* sub = menu->GetSubMenu(i)) InitPopups(sub, owner, static_cast<UINT>(i));
}

}  // namespace

// Covers one level only; InitPopups sends a separate message for each submenu.
void UpdateMenuCommands(CMenu* menu, CWnd* owner) {
  if (!menu || !owner) return;
  const int count = menu->GetMenuItemCount();
  for (int i = 0; i < count; ++i) {
    const UINT id = menu->GetMenuItemID(i);
    if (id == 0 || id == static_cast<UINT>(-1)) continue;  // separators and submenus
    CCmdUI ui;
    ui.m_nID = id;
    ui.m_nIndex = static_cast<UINT>(i);
    ui.m_nIndexMax = static_cast<UINT>(count);
    ui.m_pMenu = menu;
    // FALSE leaves a command without a handler in its present state instead of greying it.
    ui.DoUpdate(owner, FALSE);
  }
}

QImage GrabMenu(const CMenu& menu) {
  QMenu q;
  std::map<QAction*, UINT> ids;
  BuildQMenu(menu, &q, &ids);
  // The menu is never shown here, so it must be sized explicitly before grabbing.
  q.adjustSize();
  return q.grab().toImage();
}

// ---- command update ---------------------------------------------------------------------------

void CCmdUI::Enable(BOOL on) {
  m_bEnabled = on;
  m_bEnableChanged = TRUE;
  if (m_pMenu) m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
}

void CCmdUI::SetCheck(int check) {
  if (!m_pMenu) return;
  m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
}

void CCmdUI::SetRadio(BOOL on) {
  if (!m_pMenu) return;
  m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_CHECKED | MFT_RADIOCHECK : MF_UNCHECKED));
}

void CCmdUI::SetText(const std::string& text) {
  if (!m_pMenu) return;
  const UINT state = m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION);
  m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MFT_RADIOCHECK)), m_nID, text);
}

BOOL CCmdUI::DoUpdate(CWnd* target, BOOL disableIfNoHandler) {
  for (CWnd* w = target; w; w = w->GetParent()) {
    if (w->OnUpdateCommand(this)) return TRUE;
    // Tested after the window was asked, so a top-level window still gets its turn but its owner
    // does not.
    if (IsTopLevelWidget(w->GetWidget())) break;
  }
  if (disableIfNoHandler) Enable(FALSE);
  return FALSE;
}

UINT CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT*) {
  InitPopups(this, owner, 0);
  UINT chosen = 0;
  if (g_menuHandler) {
    chosen = g_menuHandler(*this);
    // The hook can return any number, so an absent or disabled command is treated as a dismissal.
    if (chosen && !Enabled(*this, chosen)) chosen = 0;
  } else {
    QMenu q;
    std::map<QAction*, UINT> ids;
    BuildQMenu(*this, &q, &ids);
    // Blocks until the menu closes and gives null when it is dismissed.
    QAction* a = q.exec(QPoint(x, y));
    if (a && ids.count(a)) chosen = ids[a];
  }
  if (flags & TPM_RETURNCMD) return chosen;
  // Posted rather than sent, so the command is handled after this call has returned to its caller.
  if (chosen && owner && owner->m_hWnd && !(flags & TPM_NONOTIFY)) owner->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
  return chosen ? TRUE : FALSE;
}

// ---- accelerators ----------------------------------------------------------------------------------

HACCEL LoadAccelerators(const std::string& name) {
  static std::map<std::string, std::unique_ptr<AccelTable>> cache;
  // The folder is part of the key, so switching resource folders doesn't return a table of the
  // same name from the previous one. Failed lookups are not cached and read the file again next
  // time.
  const std::string key = ResourceFolder() + "|" + name;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();
  auto text = ReadWholeFile(ResourceFolder() + "/Accelerators.txt");
  if (!text) return nullptr;
  auto tables = ParseAccelerators(*text);
  auto t = tables.find(name);
  if (t == tables.end()) return nullptr;
  auto table = std::make_unique<AccelTable>();
  table->entries = t->second;
  return (cache[key] = std::move(table)).get();
}

HACCEL CreateAcceleratorTable(const std::vector<AccelDef>& entries) {
  auto* table = new AccelTable;  // lives as long as the program, as loaded tables do
  table->entries = entries;
  return table;
}

int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg) {
  if (!table || !msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return 0;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0,
             alt = GetKeyState(VK_MENU) < 0 || (msg->lParam & KF_ALTDOWN_BIT);
  for (const AccelDef& a : table->entries) {
    // Modifiers must match exactly, so Ctrl+Shift+S does not trigger an entry for Ctrl+S. The
    // first matching entry wins.
    if (a.vk == msg->wParam && a.ctrl == ctrl && a.shift == shift && a.alt == alt) {
      ::SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(a.command), 1), 0);
      return 1;
    }
  }
  return 0;
}
