// Walks along a record chain (first link, then each member's next link).
#pragma once

#include <type_traits>

#include "Halvio/Library/Records.h"

// Calls f(member) for each member of the chain from first; a link to a missing record ends the
// walk, and so does a chain that would visit more records than its table holds (a loop).
// f may return false to stop.
template <class T, class B, class F>
void WalkChain(const CRecordTable<T>& table, RecordId first, RecordId B::*next, F f) {
  long budget = static_cast<long>(table.GetCount());
  for (RecordId id = first; id != 0 && budget-- > 0;) {
    T* member = table.Find(id);
    if (!member) return;
    RecordId following = member->*next;
    if constexpr (std::is_same_v<decltype(f(member)), bool>) {
      if (!f(member)) return;
    } else {
      f(member);
    }
    id = following;
  }
}
