// Diagnostic output and the application's message box as seen from the foundation library.
#pragma once

#include <functional>

#include "platform/core/Types.h"

// The debugger output: standard error while enabled (the /debug switch calls
// SetDebugOutput(true); HALVIO_DEBUG=1 in the environment enables it from the start),
// silent otherwise.
void SetDebugOutput(bool enabled);
bool DebugOutputEnabled();
void DebugOutput(const char* text);

// Formats with printf rules and sends the text to the debugger output only.
void CommentPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The application's message box: the window layer installs the real one; until then the text
// goes to standard error and the answer is IDOK (1).
using MessageBoxHandler = std::function<int(const char* text, UINT flags)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
int ShowAppMessageBox(const char* text, UINT flags);
// Formats (at most 1023 characters) and shows the application's message box; returns the button.
int MessageBoxPrintf(UINT flags, const char* format, ...) __attribute__((format(printf, 2, 3)));
