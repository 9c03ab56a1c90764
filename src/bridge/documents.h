#pragma once
// Which document each web view shows. Every document committed in a web
// view's main frame gets a number of its own, never reused within the run.
// A call from a page is stamped with its web view's number as it comes in,
// so what the call leaves behind can be tied to the document that made it
// and refused once that document has been replaced.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tavorin::bridge {

class Documents {
 public:
  // The number of the document the web view shows now; 0 before its first.
  uint64_t current(const std::string& webview_label) const;
  // A new document was committed in the web view; answers its number.
  uint64_t commit(const std::string& webview_label);
  // The web view is gone. A web view made later under the same label starts
  // at 0 again, which no document of the old one had.
  void forget(const std::string& webview_label);

 private:
  mutable std::mutex mutex_;
  uint64_t last_ = 0;
  std::unordered_map<std::string, uint64_t> current_;
};

}  // namespace tavorin::bridge
