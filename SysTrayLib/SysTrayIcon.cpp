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
  m_wanted = nullptr;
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
  // What is asked for is kept even while no notification area takes it, so that the icon
  // can be added as it should look once one appears (addPending). An icon counts as shown
  // only once an add succeeded.
  if (!icon) {
    if (m_icon) Shell_NotifyIcon(NIM_DELETE, &data);
    m_icon = nullptr;
    m_wanted = nullptr;
    m_tip.clear();
    return;
  }
  m_wanted = icon;
  if (tooltip) m_tip = data.szTip;
  if (m_icon) {
    Shell_NotifyIcon(NIM_MODIFY, &data);
    m_icon = icon;
    return;
  }
  if (!tooltip) m_tip.clear();
  if (Shell_NotifyIcon(NIM_ADD, &data)) m_icon = icon;
}

bool SysTrayIcon::addPending() {
  if (!waitingForTray()) return false;
  const std::string tip = m_tip;
  set(m_wanted, tip.c_str());
  return m_icon != nullptr;
}
