#include "platform/ui/DisplayLoss.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/core/Window.h"

namespace platform {
namespace {

std::function<int()>& EndHandler() {
  static std::function<int()> end;
  return end;
}
std::atomic<bool> g_lost{false};
QtMessageHandler g_previous = nullptr;

// Both of Qt's ways of saying it (its own check of the connection, and Xlib's I/O error)
// begin so; the process ends right after either.
bool IsConnectionBroke(const QString& text) { return text.startsWith(QLatin1String("The X11 connection broke")); }

void Pass(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (g_previous) {
    g_previous(type, context, text);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    std::fflush(stderr);
  }
}

void Handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  Pass(type, context, text);
  if (!IsConnectionBroke(text)) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return;
  // Once only: what `end` does may meet the broken connection again.
  if (g_lost.exchange(true)) return;
  StopEventProcessing();
  int status = 1;
  if (EndHandler()) status = EndHandler()();
  // The program's own end has run. The static objects left are the GUI's, and tearing them
  // down talks to a display that is gone: the process ends without them.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

void OnDisplayLost(std::function<int()> end) {
  EndHandler() = std::move(end);
  static const bool installed = [] {
    g_previous = qInstallMessageHandler(Handler);
    return true;
  }();
  (void)installed;
}

bool DisplayLost() { return g_lost; }

}  // namespace platform
