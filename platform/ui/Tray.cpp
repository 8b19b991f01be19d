/*
 * Keeps the program's tray icons in one table, keyed by owner window and icon id, and works the
 * classic add, modify and delete calls on it. A click arrives from Qt, is looked up in that table
 * and goes on to the owner as posted mouse messages. Icon pictures come from bitmap resources
 * through a cache that lives as long as the program.
 */
#include "platform/ui/Tray.h"

#include "platform/ui/Resources.h"
#include "platform/ui/WndInternal.h"

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <map>
#include <memory>

namespace {

// Owns the Qt icon, so erasing the entry also takes the icon out of the tray.
struct Icon {
  std::unique_ptr<QSystemTrayIcon> tray;
  UINT callback = 0;
};
std::map<std::pair<HWND, UINT>, Icon>& Icons() {
  static std::map<std::pair<HWND, UINT>, Icon> icons;
  return icons;
}

// Only the flagged fields are taken; the others keep what an earlier call set. A null picture
// leaves the old one in place.
void Apply(Icon& icon, const NOTIFYICONDATA& d) {
  if (d.uFlags & NIF_MESSAGE) icon.callback = d.uCallbackMessage;
  if ((d.uFlags & NIF_ICON) && d.hIcon) icon.tray->setIcon(*d.hIcon);
  if (d.uFlags & NIF_TIP) icon.tray->setToolTip(QString::fromStdString(d.szTip));
}

}  // namespace

// The cache owns the icon, so callers must not delete it. The folder is part of the key: after a
// change of folder the same id is loaded anew. A failed load is not remembered and is tried again
// next time.
HICON LoadIconResource(UINT id) {
  static std::map<std::string, std::unique_ptr<QIcon>> cache;
  const std::string key = ResourceFolder() + "|" + std::to_string(id);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();
  QImage img;
  if (!LoadBitmapResource(id, img)) return nullptr;
  return (cache[key] = std::make_unique<QIcon>(QPixmap::fromImage(img))).get();
}

bool IsTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

int TrayIconCount() { return static_cast<int>(Icons().size()); }

BOOL Shell_NotifyIcon(UINT message, NOTIFYICONDATA* d) {
  if (!d) return FALSE;
  const auto key = std::make_pair(d->hWnd, d->uID);
  auto it = Icons().find(key);
  switch (message) {
    case NIM_ADD: {
      if (it != Icons().end() || !::IsWindow(d->hWnd) || !IsTrayAvailable()) return FALSE;
      Icon icon;
      icon.tray = std::make_unique<QSystemTrayIcon>();
      Apply(icon, *d);
      // Copied for the click handler, which runs long after the caller's structure may be gone.
      HWND owner = d->hWnd;
      const UINT id = d->uID;
      QObject::connect(icon.tray.get(), &QSystemTrayIcon::activated, icon.tray.get(),
                       [owner, id](QSystemTrayIcon::ActivationReason reason) {
                         // Looked up at each click, so that a callback message changed by
                         // NIM_MODIFY counts at once.
                         auto found = Icons().find(std::make_pair(owner, id));
                         if (found == Icons().end() || !found->second.callback) return;
                         const UINT cb = found->second.callback;
                         // The click reached the tray's window, not one of ours: the cursor
                         // place the owner reads (the menu's, the popup's) is the pointer's now.
                         wnd_internal::g_cursor = QCursor::pos();
                         switch (reason) {
                           // Qt reports one activation for the whole click, so both the press and
                           // the release are posted, in that order.
                           case QSystemTrayIcon::Trigger:
                             ::PostMessage(owner, cb, id, WM_LBUTTONDOWN);
                             ::PostMessage(owner, cb, id, WM_LBUTTONUP);
                             break;
                           case QSystemTrayIcon::DoubleClick: ::PostMessage(owner, cb, id, WM_LBUTTONDBLCLK); break;
                           case QSystemTrayIcon::Context:
                             ::PostMessage(owner, cb, id, WM_RBUTTONDOWN);
                             ::PostMessage(owner, cb, id, WM_RBUTTONUP);
                             break;
                           default: break;
                         }
                       });
      icon.tray->show();
      // The move hands over only the pointer; the Qt icon stays at its address and its connection
      // holds.
      Icons().emplace(key, std::move(icon));
      return TRUE;
    }
    case NIM_MODIFY:
      if (it == Icons().end()) return FALSE;
      Apply(it->second, *d);
      return TRUE;
    case NIM_DELETE:
      if (it == Icons().end()) return FALSE;
      Icons().erase(it);
      return TRUE;
    default:
      return FALSE;
  }
}
