// The search histories of the finders' search boxes.
#pragma once

#include <string>

#include "Argv.h"

// Records a search text in a search history (newest first): a text already there (case
// ignored) moves to the front, a new one goes in front and the oldest fall off beyond limit.
// Each window keeps its own limit on its own insertion.
void PushSearchHistory(strargv& history, const std::string& text, int limit);
// Moves entry i to the front.
void MoveSearchHistoryEntry(strargv& history, int i);
