// Shuffled play orders for the play queues and the CD orders: one seeded generator and one
// shuffle that treats every free position alike.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

// The process's generator for play orders (seeded at start-up).
std::mt19937& ShuffleRandom();
void SeedShuffleRandom(unsigned seed);

// A permutation of 0..n-1 (new position -> old position): the entry at `keep` stays where it
// is, the other entries are shuffled uniformly, and the entry at `avoid` (when it is a valid
// position other than keep) never ends at position 0 while another free position exists.
std::vector<std::size_t> ShuffledOrder(std::size_t n, int avoid, int keep, std::mt19937& rng);
