// Sort keys for the case-insensitive order of StrCmpNoCase (StrUtil.h).
#pragma once

#include <string>
#include <string_view>

// The text with its letters folded as StrCmpNoCase folds them, such that comparing two keys
// byte by byte (unsigned) orders them as StrCmpNoCase orders the texts: a long sort folds
// each text once.
std::string FoldedKey(const char* text);

// The same, appended to out, of a text that ends at its first 0 byte or its end.
void AppendFoldedKey(std::string& out, std::string_view text);
