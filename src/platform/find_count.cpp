#include "platform/find_count.h"

namespace tavorin::platform {

void FindCount::restart(bool empty) {
  empty_ = empty;
  none_ = false;
  total_.reset();
  offset_ = 0;
  if (empty) return;
  ++finds_pending_;
  ++counts_pending_;
}

bool FindCount::step(bool forward) {
  if (empty_ || none_ || (total_ && *total_ == 0)) return false;
  ++finds_pending_;
  offset_ += forward ? 1 : -1;
  // Kept within one round, so that it never grows with the presses.
  if (total_ && *total_ <= kMaxFindMatches) offset_ %= int64_t(*total_);
  return true;
}

void FindCount::found(bool any) {
  if (finds_pending_ == 0 || --finds_pending_ > 0) return;  // not the newest request's answer
  none_ = !any;
}

void FindCount::counted(uint64_t matches) {
  if (counts_pending_ == 0 || --counts_pending_ > 0) return;
  total_ = matches;
  if (matches > 0 && matches <= kMaxFindMatches) offset_ %= int64_t(matches);
}

uint64_t FindCount::current() const {
  if (empty_ || none_ || !total_ || *total_ == 0 || *total_ > kMaxFindMatches) return 0;
  const auto total = int64_t(*total_);
  return uint64_t((offset_ % total + total) % total + 1);
}

std::string FindCount::label() const {
  if (empty_) return "";
  if (none_ || (total_ && *total_ == 0)) return "No matches";
  if (!total_) return "";  // not counted yet
  if (*total_ > kMaxFindMatches) return "More than " + std::to_string(kMaxFindMatches) + " matches";
  return std::to_string(current()) + " of " + std::to_string(*total_);
}

}  // namespace tavorin::platform
