#include "SysTrayLib/SysTrayIcon.h"

#include "VLKError.h"

namespace {
constexpr std::size_t kTipArea = 64;
}

SysTrayIcon::~SysTrayIcon() { clearSlot(); }

void SysTrayIcon::setSlot(HWND window, UINT callbackMessage, UINT iconId) {
  if (m_icon) set(nullptr, nullptr);
  m_window = window;
  m_callback = callbackMessage;
  m_id = iconId;
}

void SysTrayIcon::clearSlot() {
  if (m_icon && hasSlot()) set(nullptr, nullptr);
  m_icon = nullptr;
  m_window = nullptr;
  m_callback = 0;
  m_id = 0;
}

void SysTrayIcon::set(HICON icon, const char* tooltip) {
  if (!hasSlot()) {
    LogError(&GlobalErrorLog(), "SysTrayLib", 65, "SysTrayIcon::set called without slot");
    return;
  }
  NOTIFYICONDATA data;
  data.hWnd = m_window;
  data.uID = m_id;
  data.uFlags = NIF_MESSAGE | NIF_ICON;
  data.uCallbackMessage = m_callback;
  data.hIcon = icon;
  if (tooltip) {
    data.szTip = std::string(tooltip).substr(0, kTipArea - 1);
    data.uFlags |= NIF_TIP;
  }
  // The shell's answers are not looked at: a missing tray comes back through a restart notice.
  if (m_icon) {
    if (!icon) {
      Shell_NotifyIcon(NIM_DELETE, &data);
      m_icon = nullptr;
      m_tip.clear();
    } else {
      Shell_NotifyIcon(NIM_MODIFY, &data);
      m_icon = icon;
      if (tooltip) m_tip = data.szTip;
    }
  } else if (icon) {
    Shell_NotifyIcon(NIM_ADD, &data);
    m_icon = icon;
    m_tip = tooltip ? data.szTip : std::string();
  }
}
