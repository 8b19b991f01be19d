#include "platform/ui/Help.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QPointer>
#include <QSocketNotifier>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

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

// A page handed to the desktop's opener is followed until the opener ends, however long that
// takes, by the event loop (the opener's pidfd, or a look every 100 ms without one), never by a
// wait: the windows go on working meanwhile. An opener that fails gets the page shown in the
// program's own viewer. Only the latest request may show its page: an earlier one ending later
// stays silent, as do those left when the help is closed (HH_CLOSE_ALL, at the program's end).
// Nothing holds a window: a window closed meanwhile changes nothing.
std::uint64_t g_helpRequests = 0;

void FollowOpener(pid_t pid, const std::string& path) {
  const std::uint64_t request = ++g_helpRequests;
  struct Watch {
    QObject* owner = nullptr;
    QSocketNotifier* notifier = nullptr;
    int fd = -1;
    bool ended = false;
  };
  auto watch = std::make_shared<Watch>();
  // Owned by the application: it goes with it when the program ends first (the opener, then
  // no child of a running program, is left to the system).
  watch->owner = new QObject(QCoreApplication::instance());
  auto check = [watch, pid, path, request] {
    int status = 0;
    if (watch->ended || !platform::WaitForProcess(pid, 0, &status)) return;  // reaped here: no zombie
    watch->ended = true;
    if (watch->notifier) watch->notifier->setEnabled(false);
    if (watch->fd >= 0) close(watch->fd);
    watch->fd = -1;
    watch->owner->deleteLater();
    if (status == 0) return;
    if (request != g_helpRequests) {
      qWarning("the desktop's opener failed (%d) on %s after a later help request; left", status, path.c_str());
      return;
    }
    qWarning("no program opened the help page %s (the opener ended %d); showing it in the program's own viewer", path.c_str(),
             status);
    ShowInOwnViewer(path);
  };
  watch->fd = platform::OpenPidFd(pid);
  if (watch->fd >= 0) {
    watch->notifier = new QSocketNotifier(watch->fd, QSocketNotifier::Read, watch->owner);
    QObject::connect(watch->notifier, &QSocketNotifier::activated, watch->owner, check);
  } else {
    auto* timer = new QTimer(watch->owner);
    QObject::connect(timer, &QTimer::timeout, watch->owner, check);
    timer->start(100);
  }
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
  } else if (command == HH_CLOSE_ALL) {
    // Openers still running are no longer waited on for a page to show.
    ++g_helpRequests;
    if (g_viewer) g_viewer->close();
    return TRUE;
  } else {
    return FALSE;
  }
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    // A topic without its page: said in the trace, and the help's contents page instead.
    qWarning("help topic missing: %s (%lu)", fileAndTopic.c_str(), static_cast<unsigned long>(data));
    const std::string folder = HelpFolder(fileAndTopic.substr(0, fileAndTopic.find("::")));
    path = folder.empty() ? std::string() : folder + "/index.html";
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return FALSE;
  }
  const std::string url = QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
  // Without a window system nothing could show the page where the opener fails: the opener is
  // only reaped then.
  if (Opener() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
    if (OpenWithDesktop(url)) return TRUE;
  } else {
    const pid_t pid = platform::StartProcess({"xdg-open", url});
    if (pid > 0) {
      FollowOpener(pid, path);
      return TRUE;
    }
  }
  qWarning("no program opened the help page %s; showing it in the program's own viewer", path.c_str());
  ++g_helpRequests;  // an opener still running for an earlier page no longer shows it
  return ShowInOwnViewer(path) ? TRUE : FALSE;
}
