// WHATWG URL "domain parser": UTS #46 ToASCII through ICU's uidna, then the
// URL Standard's own checks on the result.

#include <unicode/uidna.h>

#include <climits>
#include <memory>
#include <string>
#include <string_view>

#include "support/url.h"

namespace tavorin::url {
namespace {

// ICU's UTS #46 object is immutable once opened and safe to share between
// threads; one per flag set, opened on first use.
struct IdnaHandle {
  UIDNA* idna = nullptr;
  explicit IdnaHandle(uint32_t options) {
    UErrorCode status = U_ZERO_ERROR;
    idna = uidna_openUTS46(options, &status);
    if (U_FAILURE(status)) idna = nullptr;
  }
  ~IdnaHandle() {
    if (idna) uidna_close(idna);
  }
  IdnaHandle(const IdnaHandle&) = delete;
  IdnaHandle& operator=(const IdnaHandle&) = delete;
};

constexpr uint32_t kBaseOptions = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                  UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;

const UIDNA* idna_for(bool be_strict) {
  static const IdnaHandle relaxed(kBaseOptions);
  static const IdnaHandle strict(kBaseOptions | UIDNA_USE_STD3_RULES);
  return be_strict ? strict.idna : relaxed.idna;
}

// ICU always checks hyphens and DNS lengths; with beStrict false the URL
// Standard runs ToASCII with CheckHyphens and VerifyDnsLength off, so those
// error bits do not count.
constexpr uint32_t kHyphenAndLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// "domain parser ToASCII": Unicode ToASCII with CheckHyphens, UseSTD3ASCIIRules
// and VerifyDnsLength set to beStrict; CheckBidi and CheckJoiners true;
// nontransitional processing.
Result<std::string> unicode_to_ascii(std::string_view domain, bool be_strict) {
  const UIDNA* idna = idna_for(be_strict);
  if (!idna) return fail("international domain names are unavailable");
  if (domain.size() > static_cast<size_t>(INT32_MAX / 4)) {
    return fail("invalid international domain name");
  }
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t len =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<size_t>(len) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return fail("invalid international domain name");
    uint32_t errors = info.errors;
    if (!be_strict) errors &= ~kHyphenAndLengthErrors;
    if (errors != 0) return fail("invalid international domain name");
    out.resize(static_cast<size_t>(len));
    return out;
  }
  return fail("invalid international domain name");
}

}  // namespace

// The domain parser, given a domain (UTF-8) and beStrict.
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  // 1-3. With beStrict the strict ToASCII result is the answer. (The strict run
  // made only for reporting a validation error is skipped: nothing records those.)
  if (be_strict) return unicode_to_ascii(domain, true);

  // 4-6. For web compatibility an ASCII domain is only lowercased, whatever
  // Unicode ToASCII would say about it; others go through relaxed ToASCII.
  bool ascii = true;
  for (unsigned char c : domain) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  std::string result;
  if (ascii) {
    result.assign(domain);
    for (char& c : result) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    auto converted = unicode_to_ascii(domain, false);
    if (!converted) return converted;
    result = std::move(*converted);
  }

  // 7. The empty string is no domain.
  if (result.empty()) return fail("empty host");

  // 8. Forbidden domain code points.
  for (unsigned char c : result) {
    if (is_forbidden_domain_code_point(c)) return fail("invalid domain character");
  }
  return result;
}

}  // namespace tavorin::url
