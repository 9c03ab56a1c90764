/*
 * Numbers documents from one counter shared by all web views, so a label that is forgotten and
 * used again cannot get an old number.
 */
#include "bridge/documents.h"

namespace tavorin::bridge {

uint64_t Documents::current(const std::string& webview_label) const {
  std::lock_guard lock(mutex_);
  auto it = current_.find(webview_label);
  return it == current_.end() ? 0 : it->second;
}

uint64_t Documents::commit(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  // Counting up first makes 1 the first number and keeps 0 for a web view without a document.
  return current_[webview_label] = ++last_;
}

void Documents::forget(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  current_.erase(webview_label);
}

}  // namespace tavorin::bridge
