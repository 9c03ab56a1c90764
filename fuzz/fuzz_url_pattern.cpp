// URL patterns come from configuration and are matched against every URL a
// page navigates to or fetches; any pattern must compile or fail cleanly,
// and matching any URL must neither crash nor hang.
// Input: pattern, a NUL byte, then the URL (no NUL: the URL is empty).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/url_pattern.h"

namespace {

void exercise(const tavorin::UrlPattern& p, std::string_view url) {
  p.test(url);
  p.test(url, "https://example.com/base/");
  if (auto r = p.exec(url)) {
    // A matched component's groups come from that component's input.
    for (const auto& [name, value] : r->pathname.groups) {
      if (value && r->pathname.input.find(*value) == std::string::npos) __builtin_trap();
    }
  }
  tavorin::UrlPatternInit input;
  input.pathname = std::string(url);
  input.base_url = "https://example.com/";
  p.test(input);
  // Feed the normalised pattern strings back in.
  tavorin::UrlPatternInit again;
  again.protocol = p.protocol();
  again.username = p.username();
  again.password = p.password();
  again.hostname = p.hostname();
  again.port = p.port();
  again.pathname = p.pathname();
  again.search = p.search();
  again.hash = p.hash();
  tavorin::UrlPattern::create(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view url =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  if (auto p = tavorin::UrlPattern::create(pattern, "https://example.com/")) exercise(*p, url);
  if (auto p = tavorin::UrlPattern::create(pattern, std::nullopt, {.ignore_case = true}))
    exercise(*p, url);
  tavorin::UrlPatternInit init;
  init.pathname = std::string(pattern);
  init.hostname = std::string(pattern.substr(0, pattern.find('/')));
  if (auto p = tavorin::UrlPattern::create(init)) exercise(*p, url);
  return 0;
}
