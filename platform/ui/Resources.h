// The program's resources: the files the build makes from Halvio/Resources (bitmaps, layout
// texts, strings, menus, accelerators, cursors), found in one folder beside the programs.
#pragma once

#include <QImage>
#include <optional>
#include <string>

#include "platform/core/Types.h"

// The resource folder: set explicitly, else $HALVIO_RESOURCE_DIR, else <program folder>/Resources.
std::string ResourceFolder();
void SetResourceFolder(const std::string& folder);

// Bitmaps/<id>.bmp; false when there is none or it cannot be read.
bool LoadBitmapResource(UINT id, QImage& out);

// The raw bytes of the text resource with that id (Html/<id>.txt), none when absent.
std::optional<std::string> LoadTextResource(UINT id);

// String table entry (Strings.txt); empty when there is none.
std::string LoadStringResource(UINT id);
bool FindStringResource(UINT id, std::string* out);

// Reads a whole file; none when it cannot be opened.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Writes a file beside its place, flushes and renames it there (with the given mode), so a
// crash never leaves half a file; false when any step failed (nothing is left behind then).
bool WriteFileAtomically(const std::string& path, const std::string& text, unsigned mode = 0644);
