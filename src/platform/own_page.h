#pragma once
// How a backend tells the shell's own page from the page's documents: by
// the committed document itself, never by the order in which the engine
// reports loads. After a failed load the old document still runs, and a
// navigation it starts can come between the shell's request for its page
// and that page's commit.
//
// The shell's page is loaded with a base URL of its own: about:blank (so it
// has an opaque origin, none of the page's) with a query that is new for
// each web view. The engine gives it as the URL of the committed main
// document; no page can know the query to load that URL itself.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/random.h"

namespace tavorin::platform {

class OwnPageMark {
 public:
  OwnPageMark() {
    uint8_t token[16] = {};
    if (!random_bytes(token)) {
      // Without the system's random source the query is only harder to
      // guess; a page that guesses it marks itself as the shell's page and
      // loses its own bridge, nobody else's.
      const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
      for (size_t i = 0; i < sizeof token; ++i) token[i] = uint8_t(uint64_t(t) >> (8 * (i % 8)));
    }
    static constexpr char kHex[] = "0123456789abcdef";
    base_url_ = "about:blank?tavorin-own-page=";
    for (uint8_t b : token) {
      base_url_ += kHex[b >> 4];
      base_url_ += kHex[b & 15];
    }
  }

  // The base URL to load the shell's page with.
  const std::string& base_url() const { return base_url_; }
  // Whether a main document committed with that URL is the shell's page.
  bool marks(std::string_view document_url) const { return document_url == base_url_; }

 private:
  std::string base_url_;
};

}  // namespace tavorin::platform
