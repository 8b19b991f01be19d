// Control layout texts: one line per control, "%04d=%d,%d,%d,%d" (id, left, top, right,
// bottom), CR LF lines, the first empty line ends the text. The dialog bases read them to
// place their controls and, in debug mode, write the current positions back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

// Splits text at CR LF or LF; the rest after the last break becomes the last line.
std::vector<std::string> SplitLayoutLines(const std::string& text);

// Reads a file line by line (CR LF or LF); false when it cannot be opened.
bool LoadLayoutFile(const std::string& path, std::vector<std::string>* lines);

// Data/<name> below the program folder, as a full path.
std::string LayoutFilePath(const std::string& name);

// The text of resource `id` (unless 0), else the file Data/<name>; false when neither gave lines.
bool LoadLayoutLines(UINT id, const std::string& name, std::vector<std::string>* lines);

// One control line: id before '=' and four numbers after it; false for a malformed line.
bool ParseLayoutLine(const std::string& line, int* id, CRect* rect);

// Enters "%04d" of the id with the rectangle, replacing the line whose key equals it
// (compared without case), else appending.
void SetLayoutEntry(std::vector<std::string>* lines, int id, const CRect& rect);

// Writes the lines, each followed by CR LF, then two empty lines; false when writing failed.
bool SaveLayoutFile(const std::string& path, const std::vector<std::string>& lines);

// The debug-mode writer of both dialog bases: every child of the dialog, in order, enters its
// window rectangle as `place` gives it (relative to the dialog, adjusted, possibly moving the
// child), and the lines go to Data/<name>.
void WriteChildLayout(class CWnd* dialog, const std::string& name,
                      const std::function<CRect(class CWnd* child, CRect screenRect)>& place);
