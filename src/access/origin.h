#pragma once
// Where a page request comes from: the application's own content, or a
// remote site (with the page URL, which remote rules are matched against).

#include <optional>
#include <string>
#include <vector>

#include "support/url.h"

namespace tavorin::access {

class RequestOrigin {
 public:
  static RequestOrigin local() { return RequestOrigin(std::nullopt); }
  static RequestOrigin remote(url::Url url) { return RequestOrigin(std::move(url)); }

  bool is_local() const { return !url_; }
  bool is_remote() const { return url_.has_value(); }
  // The page URL of a remote origin; null for a local one.
  const url::Url* url() const { return url_ ? &*url_ : nullptr; }

 private:
  explicit RequestOrigin(std::optional<url::Url> url) : url_(std::move(url)) {}
  std::optional<url::Url> url_;
};

// The built-in content origin, used as the content base URL when the
// frontend is not given as a URL.
inline constexpr std::string_view kBuiltinContentOrigin = "shell://localhost";

// The first test that holds decides: the built-in content origin (same
// scheme and domain), a URL expressible relative to `content_base_url`, a
// custom scheme the application registered; anything else is remote.
RequestOrigin classify_origin(const url::Url& page_url, const url::Url& content_base_url,
                              const std::vector<std::string>& app_schemes);

}  // namespace tavorin::access
