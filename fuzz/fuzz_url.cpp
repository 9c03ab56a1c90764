// libFuzzer target for the WHATWG URL parser: arbitrary bytes, with and
// without bases, and through the setters. Whatever parses must serialise to
// a string that parses back to the same serialisation (the standard's
// idempotence goal); a violation traps.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/url.h"

namespace {

using tavorin::url::Url;

void check_round_trip(const Url& url) {
  const std::string href = url.href();
  auto again = tavorin::url::parse(href);
  if (!again || again->href() != href) __builtin_trap();
  (void)url.origin();
}

const Url& base(int which) {
  static const Url bases[] = {
      *tavorin::url::parse("https://user:pass@example.com:8080/a/b/c?q#f"),
      *tavorin::url::parse("file:///C:/dir/file"),
      *tavorin::url::parse("sc://host/path/x"),
      *tavorin::url::parse("sc:opaque path"),
  };
  return bases[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto url = tavorin::url::parse(input)) check_round_trip(*url);
  for (int i = 0; i < 4; ++i) {
    if (auto url = tavorin::url::parse(input, &base(i))) check_round_trip(*url);
  }

  // The setters keep a parsed URL parseable to itself as well.
  for (int i = 0; i < 4; ++i) {
    Url url = base(i);
    switch (size % 9) {
      case 0:
        url.set_protocol(input);
        break;
      case 1:
        url.set_username(input);
        break;
      case 2:
        url.set_password(input);
        break;
      case 3:
        url.set_host(input);
        break;
      case 4:
        url.set_hostname(input);
        break;
      case 5:
        url.set_port(input);
        break;
      case 6:
        url.set_pathname(input);
        break;
      case 7:
        url.set_search(input);
        break;
      default:
        url.set_hash(input);
        break;
    }
    check_round_trip(url);
  }
  (void)tavorin::url::domain_to_ascii(input);
  return 0;
}
