#include "access/origin.h"

#include <algorithm>

namespace tavorin::access {

namespace {

// The URL's domain: its host when that is neither empty nor an IP address.
// Hosts of non-special URLs are opaque and read as domains.
std::optional<std::string_view> domain_of(const url::Url& u) {
  if (!u.host || u.host->empty()) return std::nullopt;
  const std::string& h = *u.host;
  if (h.front() == '[') return std::nullopt;
  if (u.is_special() && url::ends_in_a_number(h)) return std::nullopt;
  return std::string_view(h);
}

}  // namespace

RequestOrigin classify_origin(const url::Url& page_url, const url::Url& content_base_url,
                              const std::vector<std::string>& app_schemes) {
  // 1. The built-in content origin: same scheme and domain; two absent
  //    domains count as equal.
  static const url::Url builtin = [] {
    auto u = url::parse(kBuiltinContentOrigin);
    return u ? *u : url::Url{};
  }();
  if (page_url.scheme == builtin.scheme && domain_of(page_url) == domain_of(builtin)) {
    return RequestOrigin::local();
  }
  // 2. Expressible relative to the content base URL: hierarchical base and
  //    equal scheme, host and port; path, query, fragment and credentials do
  //    not matter.
  if (page_url.can_be_relative_to(content_base_url)) return RequestOrigin::local();
  // 3. A custom scheme the application registered, by exact scheme text.
  if (std::find(app_schemes.begin(), app_schemes.end(), page_url.scheme) != app_schemes.end()) {
    return RequestOrigin::local();
  }
  // 4. Everything else.
  return RequestOrigin::remote(page_url);
}

}  // namespace tavorin::access
