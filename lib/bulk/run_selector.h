// Picks the run whose head element the merge takes next: the smallest head
// key, and among equal keys the lowest-numbered run, which is exactly what a
// scan over the runs in order would pick when it only replaces its best
// choice by a strictly smaller key. A loser tree makes each pick cost about
// log2(runs) key comparisons instead of one per run.
#ifndef KORVAL_BULK_RUN_SELECTOR_H
#define KORVAL_BULK_RUN_SELECTOR_H

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "bulk/sort_plan.h"
#include "index/key_order.h"

namespace korval::detail {

class RunSelector {
 public:
  using Heads = std::array<const std::uint8_t*, kMaxRuns>;

  // heads[a] is the head element of run a (0-based, a < runs, 1 <= runs <=
  // kMaxRuns) or nullptr once the run is exhausted; the selector reads the
  // first keyLength bytes of each head and allocates nothing.
  RunSelector(const Heads& heads, int runs, std::size_t keyLength)
      : heads_(heads), keyLength_(keyLength), runs_(runs) {
    for (int run = 0; run < runs_; ++run) TakeHead(run);
    // Node t has children 2t and 2t + 1; run a is the leaf node a + runs.
    std::array<int, kMaxRuns> winners{};
    for (int node = runs_ - 1; node >= 1; --node) {
      const int left = Winner(2 * node, winners);
      const int right = Winner(2 * node + 1, winners);
      const bool leftFirst = Precedes(left, right);
      winners[static_cast<std::size_t>(node)] = leftFirst ? left : right;
      losers_[static_cast<std::size_t>(node)] = leftFirst ? right : left;
    }
    losers_[0] = runs_ > 1 ? winners[1] : 0;
  }

  // The run to take from next, or -1 when every run is exhausted.
  int Best() const {
    const int best = losers_[0];
    return heads_[static_cast<std::size_t>(best)] != nullptr ? best : -1;
  }

  // Call after the head of run `run` (the last Best()) changed.
  void Replay(int run) {
    TakeHead(run);
    int winner = run;
    for (int node = (run + runs_) / 2; node > 0; node /= 2) {
      int& loser = losers_[static_cast<std::size_t>(node)];
      if (Precedes(loser, winner)) std::swap(loser, winner);
    }
    losers_[0] = winner;
  }

 private:
  int Winner(int node, const std::array<int, kMaxRuns>& winners) const {
    return node >= runs_ ? node - runs_ : winners[static_cast<std::size_t>(node)];
  }
  void TakeHead(int run) {
    const std::uint8_t* head = heads_[static_cast<std::size_t>(run)];
    if (head != nullptr)
      keys_[static_cast<std::size_t>(run)] = KeyWithLeadingWord(head, keyLength_);
  }
  // True when run a's head is taken before run b's.
  bool Precedes(int a, int b) const {
    const bool exhaustedA = heads_[static_cast<std::size_t>(a)] == nullptr;
    const bool exhaustedB = heads_[static_cast<std::size_t>(b)] == nullptr;
    if (exhaustedA || exhaustedB) return exhaustedB && (!exhaustedA || a < b);
    const int order =
        keys_[static_cast<std::size_t>(a)].Compare(keys_[static_cast<std::size_t>(b)]);
    return order < 0 || (order == 0 && a < b);
  }

  const Heads& heads_;
  std::size_t keyLength_;
  int runs_;
  std::array<KeyWithLeadingWord, kMaxRuns> keys_{};  // the head keys, taken when they change
  std::array<int, kMaxRuns> losers_{};               // losers_[0] holds the overall winner
};

}  // namespace korval::detail

#endif
