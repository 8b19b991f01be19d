/*
 * Reorders a search history by building a new list with the chosen text first and then assigning
 * it over the old one.
 */
#include "Halvio/Player/FinderTrail.h"

#include "Argv.h"

void MoveSearchHistoryEntry(strargv& history, int i) {
  // Entry 0 is already in front.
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
