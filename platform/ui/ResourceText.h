// Readers of the text formats of our resources. Lines hold blank-separated words; a word in
// double quotes may hold blanks and the escapes \n \r \t \" \\; a line whose first word starts
// with '#' is a comment.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/Types.h"

// Splits one line into words; false when a quote is not closed.
bool SplitResourceLine(const std::string& line, std::vector<std::string>* words);

// Parses a decimal or 0x-hexadecimal number; false when the word is not one.
bool ParseResourceNumber(const std::string& word, long* out);

// Strings.txt: lines `id "text"`.
std::map<UINT, std::string> ParseStringTable(const std::string& text);

// Menus.txt: `menu <id>` … `end` blocks of `item <command> "text"`, `separator`,
// `popup "text"` … `end`.
struct MenuItemDef {
  enum Kind { Item, Separator, Popup } kind = Item;
  UINT command = 0;
  std::string text;
  std::vector<MenuItemDef> children;
};
std::map<UINT, std::vector<MenuItemDef>> ParseMenus(const std::string& text);

// Accelerators.txt: `accelerators <name>` … `end` blocks of `"Ctrl+Shift+Key" <command>`.
struct AccelDef {
  bool ctrl = false, shift = false, alt = false;
  UINT vk = 0;
  UINT command = 0;
};
std::map<std::string, std::vector<AccelDef>> ParseAccelerators(const std::string& text);
// The virtual-key code of a key name ("A", "F5", "Delete", "Space" …); 0 when unknown.
UINT VirtualKeyFromName(const std::string& name);

// Cursors.txt: lines `id shape` (arrow, hand, wait, ibeam, cross, help, sizeall, no), and
// drawn cursors `cursor id …` (shape "image": Cursors/<id>.png beside the texts).
std::map<UINT, std::string> ParseCursors(const std::string& text);
