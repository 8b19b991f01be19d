// Links, the folder picker, desktop shortcuts and chained window hooks.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/ui/Controls.h"

// A web or mail address that opens in the user's programs. Only http, https and mailto
// addresses are opened (a "www." address is taken as http); anything else is refused.
class CLinkText {
 public:
  CLinkText() = default;
  CLinkText(const std::string& address) : m_address(address) {}
  CLinkText& operator=(const std::string& address) {
    m_address = address;
    return *this;
  }
  const std::string& str() const { return m_address; }
  bool empty() const { return m_address.empty(); }
  bool operator==(const char* other) const { return m_address == other; }

  // Above 32 on success. With the mail flag the address is a mail recipient and the mail
  // program's compose window opens.
  int Navigate(BOOL mail) const;

  // The program that opens links: xdg-open by default; tests install their own.
  static void SetLauncher(std::function<bool(const std::string& url)> launcher);
  // The address as it is handed to the launcher, empty when refused.
  static std::string SafeUrl(const std::string& address);

 private:
  std::string m_address;
};

class CStaticLink : public CStatic {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CStaticLink(const std::string& link = {}, BOOL autoDelete = FALSE);
  virtual int GetHelpId() { return 0; }

  CLinkText m_link;
  COLORREF m_color = RGB(0, 0, 255);
  CFont m_font;
  BOOL m_autoDelete;

 protected:
  void PostNcDestroy() override;
  LRESULT OnNcHitTest(CPoint point) override;
  HBRUSH CtlColor(CDC* dc, UINT ctlColor) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  LRESULT OnGetHelpIdMessage(WPARAM, LPARAM);
};

class CDirectoryPicker {
 public:
  CDirectoryPicker(CWnd* owner, const std::string& title, const std::string& startFolder)
      : m_owner(owner ? owner->m_hWnd : nullptr), m_title(title), m_startFolder(startFolder) {}
  // The chosen folder, empty when cancelled.
  std::string Browse();

  HWND m_owner;
  std::string m_title;
  std::string m_startFolder;
};

struct CShortcutInfo {
  std::string m_target;
  std::string m_arguments;
  int m_showCommand = 5;  // SW_SHOW
  std::string m_workingDir;
  std::string m_description;
  WORD m_hotkey = 0;
  std::string m_iconLocation;
  int m_iconIndex = 0;
};

// Shortcuts are freedesktop .desktop files (a launcher for the target with its arguments).
class CShellShortcut {
 public:
  HRESULT Initialize() { return S_OK; }
  HRESULT CreateShortcut(const std::string& linkPath, const CShortcutInfo& info);
  HRESULT ReadShortcut(const std::string& linkPath, CShortcutInfo& info);
};

// A window-procedure hook; several hooks chain on one window, the newest first.
class CSubclassWnd {
 public:
  CSubclassWnd();
  virtual ~CSubclassWnd();
  // Hooks the window, or with none unhooks.
  BOOL HookWindow(CWnd* wnd);
  BOOL IsHooked() const { return m_wnd != nullptr; }
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  // Passes the message being handled on.
  LRESULT Default();
  // Hooks left in the process (for tests: none at the end).
  static size_t HookedWindowCount();

 protected:
  CWnd* m_wnd = nullptr;
  WNDPROC m_oldProc = nullptr;
  CSubclassWnd* m_next = nullptr;

 private:
  static LRESULT HookProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void Unhook();
  HWND m_hwnd = nullptr;
};
