/*
 * Keeps the registered windows in one list and answers look-ups by label with a linear scan, so
 * the earliest registered match wins. The list has its own lock, and each record has another for
 * its web view labels; code that needs both takes the list's lock first. Look-ups hand out copies
 * or shared pointers, so a record stays usable after it has been removed from the list.
 */
#include "bridge/registry.h"

#include <algorithm>

namespace tavorin::bridge {

void Registry::add(std::shared_ptr<platform::Window> window) {
  auto record = std::make_shared<WindowRecord>();
  // Both labels are read before the pointer is moved into the record, as the move leaves window
  // null.
  record->label = window->label();
  record->webview_labels.push_back(window->webview().label());
  record->window = std::move(window);
  std::lock_guard lock(mutex_);
  windows_.push_back(std::move(record));
}

std::vector<std::string> Registry::remove_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const auto& w) { return w->label == label; });
  if (it == windows_.end()) return {};
  std::vector<std::string> removed;
  {
    // This lock ends with its block, before the erase: the erase may destroy the record, and a
    // mutex must not be destroyed while locked.
    std::lock_guard record_lock((*it)->lock);
    removed = (*it)->webview_labels;
  }
  windows_.erase(it);
  return removed;
}

std::shared_ptr<WindowRecord> Registry::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_)
    if (w->label == label) return w;
  return nullptr;
}

std::optional<WebViewRef> Registry::webview(const std::string& label) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_) {
    std::lock_guard record_lock(w->lock);
    for (const auto& l : w->webview_labels)
      if (l == label) return WebViewRef{l, w->label, w};
  }
  return std::nullopt;
}

std::vector<std::string> Registry::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& w : windows_) labels.push_back(w->label);
  return labels;
}

namespace {

// The caller holds the list's lock; record locks are taken one at a time.
template <class Windows>
std::vector<WebViewRef> all_webviews(const Windows& windows) {
  std::vector<WebViewRef> all;
  for (const auto& w : windows) {
    std::lock_guard record_lock(w->lock);
    for (const auto& l : w->webview_labels) all.push_back(WebViewRef{l, w->label, w});
  }
  return all;
}

}  // namespace

std::vector<WebViewRef> Registry::webviews() const {
  std::lock_guard lock(mutex_);
  return all_webviews(windows_);
}

void Registry::visit_webviews(const std::function<void(const std::vector<WebViewRef>&)>& fn) const {
  std::lock_guard lock(mutex_);
  fn(all_webviews(windows_));
}

bool Registry::empty() const {
  std::lock_guard lock(mutex_);
  return windows_.empty();
}

}  // namespace tavorin::bridge
