// Help topics as HTML pages beside the program, and opening addresses with the desktop's
// programs (xdg-open with an argument vector, never a shell).
#pragma once

#include <functional>
#include <string>

#include "platform/ui/Wnd.h"

// Opens an address (or a local file's file:// address) with the user's programs; false when
// the opener could not be started. Tests install their own opener.
bool OpenWithDesktop(const std::string& url);
void SetDesktopOpener(std::function<bool(const std::string& url)> opener);

constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr UINT HH_HELP_CONTEXT = 0x000F;
constexpr UINT HH_CLOSE_ALL = 0x0012;

// The page of a topic: <program folder>/Help/<help file's title>/<topic>.html, the topic
// reduced to one safe name (no folders, no "..", no control characters); empty when nothing
// is left of it. "HLVR_Help.chm::/AddRadStn.htm" names the file and the topic together.
std::string HelpTopicPath(const std::string& fileAndTopic);
// A context number's topic from <program folder>/Help/<title>/Map.txt ("<number> <topic>" lines).
std::string HelpContextTopic(const std::string& helpFile, DWORD context);

// HH_DISPLAY_TOPIC (data unused) or HH_HELP_CONTEXT (data = the context number): opens the
// topic's page; a topic without a page is traced and the help's contents page (index.html)
// opens instead. When no program of the desktop takes the page, the program's own help
// window shows it. FALSE when neither page exists or nothing could show it.
BOOL HtmlHelp(HWND owner, const std::string& fileAndTopic, UINT command, std::uintptr_t data);
// The program's own help window while it is open; null otherwise.
class QWidget;
QWidget* HelpViewerWindow();
