#pragma once
// What a find bar says of its search: which match is the current one and how
// many there are ("3 of 12"). The engine finds, steps and counts, each
// answered later and in the order asked; which match is current it does not
// say, so that is kept here: the first on a new text, one on or one back for
// each step, round at either end as the search wraps.

#include <cstdint>
#include <optional>
#include <string>

namespace tavorin::platform {

// Matches counted at most; past it the bar says only that there are more.
inline constexpr uint32_t kMaxFindMatches = 1000;

class FindCount {
 public:
  // A search for a new text was asked for, with its count (an empty text:
  // nothing is looked for, and nothing is asked).
  void restart(bool empty);
  // A step to the next or the previous match: true when one is to be asked
  // for, false when there is nothing to step through.
  bool step(bool forward);
  // The engine's answer to a search or a step: a match was found, or none.
  void found(bool any);
  // The engine's count; above kMaxFindMatches when there are more.
  void counted(uint64_t matches);
  // Everything asked for is forgotten: its answers will not come.
  void reset() { *this = FindCount(); }

  std::string label() const;
  // 1-based; 0 while it is not known.
  uint64_t current() const;

 private:
  bool empty_ = true;
  bool none_ = false;              // the newest search or step found nothing
  std::optional<uint64_t> total_;  // unknown until counted
  // Steps since the first match, forward positive: the current match is this
  // many on from the first, round the total.
  int64_t offset_ = 0;
  // Answers still to come; only the answer to the newest request counts.
  uint32_t finds_pending_ = 0, counts_pending_ = 0;
};

}  // namespace tavorin::platform
