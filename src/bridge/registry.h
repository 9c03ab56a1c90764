#pragma once
// The windows and web views of the run, by label. Look-ups may happen on any
// thread; the platform objects themselves are touched on the main thread only.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavorin::bridge {

struct WindowRecord {
  std::string label;
  std::shared_ptr<platform::Window> window;
  std::vector<std::string> webview_labels;
  mutable std::mutex lock;  // taken after the access table's lock, never before
};

struct WebViewRef {
  std::string label;
  std::string window_label;
  std::shared_ptr<WindowRecord> window;  // keeps the platform objects alive
  platform::WebView& webview() const { return window->window->webview(); }
};

class Registry {
 public:
  // Registers a window and its web view.
  void add(std::shared_ptr<platform::Window> window);
  // Removes a window and its web views; answers the removed web view labels.
  std::vector<std::string> remove_window(const std::string& label);

  std::shared_ptr<WindowRecord> window(const std::string& label) const;
  std::optional<WebViewRef> webview(const std::string& label) const;
  std::vector<std::string> window_labels() const;
  std::vector<WebViewRef> webviews() const;
  // Runs fn with every web view while holding the registry's lock, so that
  // none is added or removed meanwhile; fn must not call the registry.
  void visit_webviews(const std::function<void(const std::vector<WebViewRef>&)>& fn) const;
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<WindowRecord>> windows_;
};

}  // namespace tavorin::bridge
