/*
 * Builds shuffled index lists by permuting just the positions that may move, drawing from a
 * generator the caller passes in or from the shared one, which seeds itself on first use.
 */
#include "Halvio/Player/Shuffle.h"

#include <algorithm>

std::mt19937& ShuffleRandom() {
  static std::mt19937 rng(std::random_device{}());
  return rng;
}

void SeedShuffleRandom(unsigned seed) { ShuffleRandom().seed(seed); }

std::vector<std::size_t> ShuffledOrder(std::size_t n, int avoid, int keep, std::mt19937& rng) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // A negative or too large keep pins nothing.
  const bool keepValid = keep >= 0 && static_cast<std::size_t>(keep) < n;
  std::vector<std::size_t> free;
  for (std::size_t i = 0; i < n; ++i)
    if (!keepValid || i != static_cast<std::size_t>(keep)) free.push_back(i);
  // Fisher-Yates over the free positions.
  for (std::size_t i = free.size(); i > 1; --i) {
    std::uniform_int_distribution<std::size_t> pick(0, i - 1);
    std::swap(order[free[i - 1]], order[free[pick(rng)]]);
  }
  // If keep is 0, free starts at 1 and the avoided entry can't reach the front, so no swap is
  // needed.
  const bool avoidValid = avoid >= 0 && static_cast<std::size_t>(avoid) < n && avoid != keep;
  if (avoidValid && !free.empty() && free.front() == 0 && order[0] == static_cast<std::size_t>(avoid) &&
      free.size() > 1) {
    std::uniform_int_distribution<std::size_t> pick(1, free.size() - 1);
    std::swap(order[0], order[free[pick(rng)]]);
  }
  return order;
}
