// Message boxes and the file and folder pickers. Tests (and headless runs) answer them
// through handlers instead of showing them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Wnd.h"

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT MB_DEFBUTTON2 = 0x0100;

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);
int AfxMessageBox(const std::string& text, UINT type = MB_OK);
// The handler gets (text, caption, type) and returns the button (IDOK, IDYES …).
void SetMessageBoxHook(std::function<int(const std::string&, const std::string&, UINT)> handler);

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct FileDialogRequest {
  bool open = true;        // open or save
  bool multiple = false;
  bool folder = false;     // a folder picker
  std::string title;
  std::string startPath;   // file name or folder to start from
  std::string filter;      // "Music files (*.mp3)|*.mp3|All files (*.*)|*.*||"
  std::vector<std::string> result;  // the handler fills it; empty = cancelled
};
void SetFileDialogHandler(std::function<bool(FileDialogRequest&)> handler);

class CFileDialog {
 public:
  CFileDialog(BOOL open, const char* defaultExt = nullptr, const char* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr, CWnd* parent = nullptr);
  int DoModal();
  std::string GetPathName() const { return m_paths.empty() ? std::string() : m_paths.front(); }
  std::string GetFileName() const;
  std::string GetFileExt() const;
  const std::vector<std::string>& GetPathNames() const { return m_paths; }
  std::string m_title;
  std::string m_initialDir;

 private:
  bool m_open;
  std::string m_defaultExt, m_fileName, m_filter;
  DWORD m_flags;
  CWnd* m_parent;
  std::vector<std::string> m_paths;
};

// A folder chooser; empty when cancelled.
std::string BrowseForFolder(HWND owner, const std::string& title, const std::string& startFolder);
