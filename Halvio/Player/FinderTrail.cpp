#include "Halvio/Player/FinderTrail.h"

#include "Argv.h"

FinderTrail& SharedFinderTrail() {
  static FinderTrail trail;
  return trail;
}

std::string FinderLegend(const std::string& t1, const std::string& t2, bool hasSecond) {
  if (!t1.empty() && t1[0] == '\x01') return t1.substr(1);
  if (!hasSecond) return " Showing " + t1;
  if (t1.empty()) return " Showing " + t2;
  if (StrCmpNoCase(t2.c_str(), "Tracks") != 0) return " Showing " + t2 + " with " + t1 + " tracks";
  return " Showing " + t1 + " " + t2;
}

void MoveSearchHistoryEntry(strargv& history, int i) {
  if (i <= 0 || i >= history.argc()) return;
  strargv out;
  out.add(history.argv(i));
  for (int k = 0; k < history.argc(); ++k)
    if (k != i) out.add(history.argv(k));
  history = out;
}

void PushSearchHistory(strargv& history, const std::string& text, int limit) {
  if (text.empty()) return;
  strargv out;
  out.add(text);
  for (int k = 0; k < history.argc(); ++k)
    if (StrCmpNoCase(history.argv(k), text.c_str()) != 0) out.add(history.argv(k));
  while (limit > 0 && out.argc() > limit) out.remove(out.argc() - 1);
  history = out;
}
