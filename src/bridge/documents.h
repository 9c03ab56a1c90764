#pragma once
// Which document each web view shows. Every document committed in a web
// view's main frame gets a number of its own, never reused within the run,
// and is known by its origin. A call from a page is stamped with its web
// view's document as it comes in, so what the call leaves behind can be
// tied to the document that made it and refused once that document has been
// replaced.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/url.h"

namespace tavorin::bridge {

// The refusal of a call that the access table allows but whose page has not
// the origin of the document its web view shows: above all one the old
// document sent that came in after the next one committed (the engine may
// give a new site a new web process, whose commit can overtake the old one's
// last messages). A frame of another origin that the table grants too, which
// the scheme cannot tell from such a document, is refused the same way; one
// the table does not grant gets the table's own refusal.
inline constexpr std::string_view kReplacedDocumentText =
    "the calling page is not the document the web view shows";

// The document a web view showed when a call came in.
struct DocumentStamp {
  uint64_t number = 0;  // 0: none committed yet
  // The committed document's origin as scheme, host and port ("shell://localhost"
  // as much as "https://app.example:8443"); empty for an opaque one.
  std::string origin;

  // Whether a call from a page at `caller` can be that document's own: its
  // origin is the document's. Before the first commit there is no document
  // a call could have outlived.
  bool admits(const url::Url& caller) const;
};

class Documents {
 public:
  // The number of the document the web view shows now; 0 before its first.
  uint64_t current(const std::string& webview_label) const;
  DocumentStamp stamp(const std::string& webview_label) const;
  // A new document was committed in the web view at `url`; answers its
  // number.
  uint64_t commit(const std::string& webview_label, std::string_view url);
  // The web view is gone. A web view made later under the same label starts
  // at 0 again, which no document of the old one had.
  void forget(const std::string& webview_label);

 private:
  mutable std::mutex mutex_;
  uint64_t last_ = 0;
  std::unordered_map<std::string, DocumentStamp> current_;
};

}  // namespace tavorin::bridge
