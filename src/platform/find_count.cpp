#include "platform/find_count.h"

#include <algorithm>

namespace tavorin::platform {

namespace {

// Answers owed that never come (a web process that ended before it answered)
// leave no more than this many behind.
constexpr size_t kMaxPending = 256;

}  // namespace

void FindCount::restart(bool empty) {
  empty_ = empty;
  none_ = false;
  total_ = 0;
  counted_ = false;
  offset_ = 0;
  if (empty) return;
  pending_.push_back(false);
  if (pending_.size() > kMaxPending) pending_.pop_front();
}

bool FindCount::step(bool forward) {
  if (empty_ || none_ || (counted_ && total_ == 0)) return false;
  pending_.push_back(true);
  if (pending_.size() > kMaxPending) pending_.pop_front();
  offset_ += forward ? 1 : -1;
  // Kept within one round, so that it never grows with the presses.
  if (counted_ && total_ <= kMaxFindMatches) offset_ %= int64_t(total_);
  return true;
}

void FindCount::found(uint64_t matches) {
  if (pending_.empty()) return;  // asked for before a reset
  const bool was_step = pending_.front();
  pending_.pop_front();
  // An answer for an older text than the newest says nothing of it.
  if (std::find(pending_.begin(), pending_.end(), false) != pending_.end()) return;
  if (was_step) {
    if (matches == 0) none_ = true;  // the text left the page
    return;
  }
  counted_ = true;
  total_ = matches;
  none_ = matches == 0;
  if (matches > 0 && matches <= kMaxFindMatches) offset_ %= int64_t(matches);
}

uint64_t FindCount::current() const {
  if (empty_ || none_ || !counted_ || total_ == 0 || total_ > kMaxFindMatches) return 0;
  const auto total = int64_t(total_);
  return uint64_t((offset_ % total + total) % total + 1);
}

std::string FindCount::label() const {
  if (empty_) return "";
  if (none_) return "No matches";
  if (!counted_) return "";  // not answered yet
  if (total_ > kMaxFindMatches) return "More than " + std::to_string(kMaxFindMatches) + " matches";
  return std::to_string(current()) + " of " + std::to_string(total_);
}

}  // namespace tavorin::platform
