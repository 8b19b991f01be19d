#include "platform/ui/Help.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/core/Folders.h"
#include "platform/os/Process.h"
#include "platform/ui/ResourceText.h"
#include "platform/ui/Resources.h"

namespace {

std::function<bool(const std::string&)>& Opener() {
  static std::function<bool(const std::string&)> opener;
  return opener;
}

// One path component made of the text: folders and parent references go, control bytes go.
std::string SafeName(std::string s) {
  const size_t slash = s.find_last_of("/\\");
  if (slash != std::string::npos) s = s.substr(slash + 1);
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  if (out == "." || out == "..") return {};
  return out;
}

std::string Stem(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string HelpFolder(const std::string& helpFile) {
  const std::string title = Stem(SafeName(helpFile));
  if (title.empty()) return {};
  return platform::ProgramDir() + "/Help/" + title;
}

QPointer<QTextBrowser> g_viewer;

// With no program on the desktop for the page, the program's own window shows it (its links
// lead on within the help). False where there is no window system to show it on.
bool ShowInOwnViewer(const std::string& path) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  if (!g_viewer) {
    g_viewer = new QTextBrowser;
    g_viewer->setAttribute(Qt::WA_DeleteOnClose);
    g_viewer->setWindowTitle("Halvio Help");
    // Placed by us, in the middle of the screen's free area and no larger than it with room
    // for the window manager's frame: left to the window manager, it may go where the program's
    // windows leave room, partly below the screen's edge.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
    constexpr int kFrameWidth = 16, kFrameHeight = 48;
    const int w = std::max(200, std::min(600, free.width() - kFrameWidth));
    const int h = std::max(150, std::min(440, free.height() - kFrameHeight));
    g_viewer->resize(w, h);
    g_viewer->move(free.x() + (free.width() - w - kFrameWidth) / 2, free.y() + (free.height() - h - kFrameHeight) / 2);
  }
  g_viewer->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
  g_viewer->show();
  g_viewer->raise();
  g_viewer->activateWindow();
  return true;
}

}  // namespace

QWidget* HelpViewerWindow() { return g_viewer; }

bool OpenWithDesktop(const std::string& url) {
  if (Opener()) return Opener()(url);
  const pid_t pid = platform::StartProcess({"xdg-open", url});
  if (pid <= 0) return false;
  // xdg-open ends once a program has the address; its status says whether one took it. One
  // that runs the program in the foreground is still busy after the wait: the program opened.
  int status = 0;
  if (platform::WaitForProcess(pid, 5000, &status)) return status == 0;
  std::thread([pid] { platform::WaitForProcess(pid, -1); }).detach();
  return true;
}

void SetDesktopOpener(std::function<bool(const std::string&)> opener) { Opener() = std::move(opener); }

std::string HelpTopicPath(const std::string& fileAndTopic) {
  const size_t sep = fileAndTopic.find("::");
  if (sep == std::string::npos) return {};
  const std::string folder = HelpFolder(fileAndTopic.substr(0, sep));
  const std::string topic = Stem(SafeName(fileAndTopic.substr(sep + 2)));
  if (folder.empty() || topic.empty()) return {};
  return folder + "/" + topic + ".html";
}

std::string HelpContextTopic(const std::string& helpFile, DWORD context) {
  const std::string folder = HelpFolder(helpFile);
  if (folder.empty()) return {};
  auto text = ReadWholeFile(folder + "/Map.txt");
  if (!text) return {};
  const auto map = ParseStringTable(*text);
  auto it = map.find(context);
  return it == map.end() ? std::string() : it->second;
}

BOOL HtmlHelp(HWND, const std::string& fileAndTopic, UINT command, std::uintptr_t data) {
  std::string path;
  if (command == HH_DISPLAY_TOPIC) {
    path = HelpTopicPath(fileAndTopic);
  } else if (command == HH_HELP_CONTEXT) {
    const std::string file = fileAndTopic.substr(0, fileAndTopic.find("::"));
    const std::string topic = HelpContextTopic(file, static_cast<DWORD>(data));
    // The map may name a topic of another help file, given with that file's name before "::".
    if (!topic.empty()) path = HelpTopicPath(topic.find("::") != std::string::npos ? topic : file + "::" + topic);
  } else {
    return command == HH_CLOSE_ALL ? TRUE : FALSE;
  }
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    // A topic without its page: said in the trace, and the help's contents page instead.
    qWarning("help topic missing: %s (%lu)", fileAndTopic.c_str(), static_cast<unsigned long>(data));
    const std::string folder = HelpFolder(fileAndTopic.substr(0, fileAndTopic.find("::")));
    path = folder.empty() ? std::string() : folder + "/index.html";
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return FALSE;
  }
  if (OpenWithDesktop(QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString())) return TRUE;
  qWarning("no program opened the help page %s; showing it in the program's own viewer", path.c_str());
  return ShowInOwnViewer(path) ? TRUE : FALSE;
}
