#include "bridge/documents.h"

namespace tavorin::bridge {

namespace {

// The origin as the engine keeps it for a page: the URL standard's for web
// and blob URLs; scheme, host and port for a hierarchical URL with a host of
// another scheme, the application's own among them (where the standard
// would call the origin opaque); empty for every other URL (file, data,
// about), whose origin matches no other.
std::string origin_of(const url::Url& u) {
  if (u.scheme == "blob") {
    std::string origin = u.origin();
    return origin == "null" ? std::string() : origin;
  }
  if (u.has_opaque_path() || !u.host || u.host->empty() || u.scheme == "file") return {};
  // Appended piece by piece: GCC 12 at -O3 reports a false overlap in the
  // concatenating operator+.
  std::string out = u.scheme;
  out += "://";
  out += *u.host;
  if (u.port) {
    out += ':';
    out += std::to_string(*u.port);
  }
  return out;
}

}  // namespace

bool DocumentStamp::admits(const url::Url& caller) const {
  if (number == 0) return true;
  return !origin.empty() && origin_of(caller) == origin;
}

uint64_t Documents::current(const std::string& webview_label) const {
  std::lock_guard lock(mutex_);
  auto it = current_.find(webview_label);
  return it == current_.end() ? 0 : it->second.number;
}

DocumentStamp Documents::stamp(const std::string& webview_label) const {
  std::lock_guard lock(mutex_);
  auto it = current_.find(webview_label);
  return it == current_.end() ? DocumentStamp{} : it->second;
}

uint64_t Documents::commit(const std::string& webview_label, std::string_view url) {
  auto parsed = url::parse(url);
  std::string origin = parsed ? origin_of(*parsed) : std::string();
  std::lock_guard lock(mutex_);
  DocumentStamp& shown = current_[webview_label];
  shown = DocumentStamp{++last_, std::move(origin)};
  return shown.number;
}

void Documents::forget(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  current_.erase(webview_label);
}

}  // namespace tavorin::bridge
