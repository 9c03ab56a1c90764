#pragma once
// What the parts of the transport share among themselves: the bridge's own
// answers to requests that never became calls, and the readers of texts
// that both transports take.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "access/request.h"
#include "platform/platform.h"
#include "support/result.h"
#include "support/url.h"

namespace tavorin::bridge {

inline constexpr std::string_view kAllowOrigin = "Access-Control-Allow-Origin";
inline constexpr std::string_view kInvokeKeyHeader = "Shell-Invoke-Key";

std::vector<uint8_t> to_bytes(std::string_view text);
// The scheme's CORS headers: any origin may read an answer and its
// Shell-Response header.
void add_cors(platform::SchemeResponse& response);
// A plain-text answer with the CORS headers.
platform::SchemeResponse text_response(uint16_t status, std::string_view text);
// An answer's JSON, with bytes that are not UTF-8 replaced rather than thrown on.
std::string dump(const access::AnswerJson& value);

// UTF-8 with each maximal ill-formed subpart replaced by one U+FFFD, as the
// WHATWG Encoding standard's UTF-8 decoder reads it.
std::string utf8_lossy(std::string_view bytes);
// url::parse, remembered for the last few texts read on this thread.
Result<url::Url> recent_url(std::string_view text);

}  // namespace tavorin::bridge
