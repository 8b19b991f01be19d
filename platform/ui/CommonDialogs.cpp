/*
 * Translates the classic message box and file dialog calls into Qt dialogs and their answers back
 * into ID codes and UTF-8 paths. CFileDialog and BrowseForFolder both fill a FileDialogRequest and
 * hand it to RunFileDialog, which alone decides between the installed handler and a Qt dialog.
 * MessageBox makes the same choice for itself. The two handlers are shared by the whole program,
 * so they have to be set before the first dialog they should answer.
 */
#include "platform/ui/CommonDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

std::function<int(const std::string&, const std::string&, UINT)> g_boxHandler;
std::function<bool(FileDialogRequest&)> g_fileHandler;

// Takes the top-level window, so that the dialog belongs to the whole window and not to a control
// in it. Null gives a dialog without a parent.
QWidget* Owner(HWND h) {
  CWnd* w = CWnd::FromHandle(h);
  return w && w->GetWidget() ? w->GetWidget()->window() : nullptr;
}

// "Name (*.a)|*.a|Other|*.b||" becomes Qt's "Name (*.a);;Other (*.b)".
QString QtFilter(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  // Names and patterns come in pairs. The closing "||" leaves empty pieces after the split, and
  // the empty name ends the loop.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString name = parts[i];
    // Qt separates patterns with spaces inside the parentheses: "Music|*.mp3;*.ogg" becomes "Music
    // (*.mp3 *.ogg)".
    const QString patterns = QString(parts[i + 1]).replace(';', ' ');
    if (!name.contains('(')) name += " (" + patterns + ")";
    out << name;
  }
  return out.join(";;");
}

bool RunFileDialog(FileDialogRequest& req, QWidget* owner) {
  // A handler that agrees but gives no path counts as cancelled, so after true the callers may
  // take result.front() unchecked.
  if (g_fileHandler) return g_fileHandler(req) && !req.result.empty();
  const QString title = QString::fromStdString(req.title), start = QString::fromStdString(req.startPath);
  req.result.clear();
  if (req.folder) {
    const QString d = QFileDialog::getExistingDirectory(owner, title, start);
    if (!d.isEmpty()) req.result.push_back(d.toStdString());
  } else if (req.open && req.multiple) {
    for (const QString& f : QFileDialog::getOpenFileNames(owner, title, start, QtFilter(req.filter)))
      req.result.push_back(f.toStdString());
  } else if (req.open) {
    const QString f = QFileDialog::getOpenFileName(owner, title, start, QtFilter(req.filter));
    if (!f.isEmpty()) req.result.push_back(f.toStdString());
  } else {
    const QString f = QFileDialog::getSaveFileName(owner, title, start, QtFilter(req.filter));
    if (!f.isEmpty()) req.result.push_back(f.toStdString());
  }
  return !req.result.empty();
}

}  // namespace

// An empty function brings the Qt box back.
void SetMessageBoxHook(std::function<int(const std::string&, const std::string&, UINT)> handler) {
  g_boxHandler = std::move(handler);
}

void SetFileDialogHandler(std::function<bool(FileDialogRequest&)> handler) { g_fileHandler = std::move(handler); }

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  if (g_boxHandler) return g_boxHandler(text, caption, type);
  QMessageBox box(Owner(owner));
  box.setText(QString::fromStdString(text));
  box.setWindowTitle(QString::fromStdString(caption.empty() ? "Halvio" : caption));
  // The icon is a number in these four bits, not a set of flags: 0x30 contains the bits of both
  // 0x10 and 0x20, so it must be compared whole. For type 0x134 the icon is 0x30 (warning), the
  // buttons are 4 (Yes, No) and the 0x100 bit makes No the default.
  const UINT icon = type & 0xF0;
  box.setIcon(icon == MB_ICONERROR ? QMessageBox::Critical
              : icon == MB_ICONQUESTION ? QMessageBox::Question
              : icon == MB_ICONEXCLAMATION ? QMessageBox::Warning
              : icon == MB_ICONINFORMATION ? QMessageBox::Information
                                           : QMessageBox::NoIcon);
  // The order counts: the default button is taken by position, and the fallback at the end looks
  // at the last and first entries.
  std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;
  switch (type & 0x0F) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE: buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}}; break;
    case MB_YESNOCANCEL: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
  }
  QMessageBox::StandardButtons all;
  for (auto& b : buttons) all |= b.first;
  box.setStandardButtons(all);
  const size_t def = (type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
  box.setDefaultButton(buttons[def].first);
  const int r = box.exec();
  for (auto& b : buttons)
    if (b.first == r) return b.second;
  // A result that matches no listed button counts as Cancel where the set ends with it, otherwise
  // as the first button.
  return buttons.back().second == IDCANCEL ? IDCANCEL : buttons.front().second;
}

int AfxMessageBox(const std::string& text, UINT type) {
  CWnd* active = CWnd::GetActiveWindow();
  return MessageBox(active ? active->m_hWnd : nullptr, text, "Halvio", type);
}

CFileDialog::CFileDialog(BOOL open, const char* defaultExt, const char* fileName, DWORD flags, const char* filter,
                         CWnd* parent)
    : m_open(open != FALSE),
      m_defaultExt(defaultExt ? defaultExt : ""),
      m_fileName(fileName ? fileName : ""),
      m_filter(filter ? filter : ""),
      m_flags(flags),
      m_parent(parent) {}

int CFileDialog::DoModal() {
  FileDialogRequest req;
  req.open = m_open;
  req.multiple = (m_flags & OFN_ALLOWMULTISELECT) != 0;
  req.title = m_title;
  // An empty file name leaves the folder with a slash at its end, so the dialog starts in that
  // folder.
  req.startPath = m_initialDir.empty() ? m_fileName : m_initialDir + "/" + m_fileName;
  req.filter = m_filter;
  // On cancel m_paths keeps what an earlier run stored.
  if (!RunFileDialog(req, m_parent && m_parent->GetWidget() ? m_parent->GetWidget()->window() : nullptr)) return IDCANCEL;
  m_paths = req.result;
  if (!m_open && !m_defaultExt.empty()) {
    std::string& p = m_paths.front();
    const size_t slash = p.find_last_of('/');
    // The search starts at the last slash, so a dot in a folder name does not pass for an
    // extension: "/v1.2/song" with "m3u" becomes "/v1.2/song.m3u".
    if (p.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) p += "." + m_defaultExt;
  }
  return IDOK;
}

std::string CFileDialog::GetFileName() const {
  const std::string p = GetPathName();
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string CFileDialog::GetFileExt() const {
  const std::string n = GetFileName();
  // Only the last dot counts, so "a.tar.gz" gives "gz".
  const size_t dot = n.find_last_of('.');
  return dot == std::string::npos ? std::string() : n.substr(dot + 1);
}

std::string BrowseForFolder(HWND owner, const std::string& title, const std::string& startFolder) {
  FileDialogRequest req;
  req.folder = true;
  req.title = title;
  req.startPath = startFolder;
  if (!RunFileDialog(req, Owner(owner))) return {};
  return req.result.front();
}
