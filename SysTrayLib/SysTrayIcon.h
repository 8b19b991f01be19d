// One icon in the taskbar's notification area, bound to a slot: the window that receives the
// icon's mouse messages, the callback message and the icon's identifier within that window.
#pragma once

#include <string>

#include "platform/ui/Tray.h"

class SysTrayIcon {
 public:
  SysTrayIcon() = default;
  virtual ~SysTrayIcon();
  SysTrayIcon(const SysTrayIcon&) = delete;
  SysTrayIcon& operator=(const SysTrayIcon&) = delete;

  // Removes a shown icon first; the next set() with an icon adds it anew.
  void setSlot(HWND window, UINT callbackMessage, UINT iconId);
  // Shows, changes (icon non-null) or removes (null) the icon; the tooltip is cut to 63
  // characters. Without a slot the call is logged and does nothing.
  void set(HICON icon, const char* tooltip = nullptr);
  void clearSlot();

  HICON shownIcon() const { return m_icon; }  // null while not in a notification area
  // An icon was set but the notification area did not take it (there was none).
  bool waitingForTray() const { return m_wanted && !m_icon && hasSlot(); }
  // Adds that icon now, as it was last asked for; true when it is shown.
  bool addPending();
  const std::string& tooltip() const { return m_tip; }
  bool hasSlot() const { return m_window && m_callback && m_id; }

 private:
  HWND m_window = nullptr;
  UINT m_callback = 0;
  HICON m_icon = nullptr;
  UINT m_id = 0;
  std::string m_tip;
  HICON m_wanted = nullptr;  // the icon last asked for, shown or not
};
