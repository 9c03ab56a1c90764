#pragma once
// What a find bar says of its search: which match is the current one and how
// many there are ("3 of 12"). The engine searches and steps, answering each
// later and in the order asked, and counts the matches when it searches for
// a new text; which match is current it does not say, so that is kept here:
// the first on a new text, one on or one back for each step, round at either
// end as the search wraps.

#include <cstdint>
#include <deque>
#include <string>

namespace tavorin::platform {

// Matches counted at most; past it the bar says only that there are more.
inline constexpr uint32_t kMaxFindMatches = 1000;

class FindCount {
 public:
  // A search for a new text was asked for (an empty text: nothing is
  // looked for, and nothing is asked).
  void restart(bool empty);
  // A step to the next or the previous match: true when one is to be asked
  // for, false when there is nothing to step through.
  bool step(bool forward);
  // The engine's answer to the oldest search or step still unanswered: how
  // many matches it found (0: none; above kMaxFindMatches: more than that).
  // A step's answer tells only whether it found one.
  void found(uint64_t matches);
  // Everything asked for is forgotten: its answers will not come.
  void reset() { *this = FindCount(); }

  std::string label() const;
  // 1-based; 0 while it is not known.
  uint64_t current() const;

 private:
  bool empty_ = true;
  bool none_ = false;     // the newest text's search, or a step since, found nothing
  uint64_t total_ = 0;    // counted by the newest text's search
  bool counted_ = false;  // that search has answered
  // Steps since the first match, forward positive: the current match is this
  // many on from the first, round the total.
  int64_t offset_ = 0;
  // The searches (false) and steps (true) still to be answered, oldest first.
  std::deque<bool> pending_;
};

}  // namespace tavorin::platform
