#pragma once
// The two ways a page reaches the native side, the "ipc" scheme and the
// script-message channel "ipc", their receivers and their answers; and the
// built-in content scheme "shell".
//
// Threads: the receivers run on the main thread (the web view layer calls
// them there). Responders and run_script may be used from any thread; what
// they do to a web view happens on the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "access/request.h"
#include "bridge/script_queue.h"
#include "platform/platform.h"
#include "support/result.h"

namespace tavorin::bridge {

class App;

// A decimal unsigned 32-bit number, one leading "+" allowed; nothing else
// (no empty text, lone sign, other sign, space or overflow).
std::optional<uint32_t> parse_decimal_u32(std::string_view text);

// Whether a header value counts as text: every byte visible ASCII (space
// included, as HTTP libraries count it) or a tab.
bool is_text_header_value(std::string_view value);

// The refusal of a scheme request whose body is over the web view layer's
// bound (platform::kMaxRequestBody).
std::string body_too_large_text();
// The console text for a script message whose text is over the same bound.
std::string message_too_large_text();
// Large calls wait for their parse on the pool at most this much in all,
// across the web views: a page that sends them faster than they are read
// has the rest refused, rather than kept.
inline constexpr size_t kMaxLargeCallsWaiting = 2 * platform::kMaxRequestBody;
// The refusal of a call that would take the large calls waiting past it.
std::string too_many_waiting_text();

// The request parsers, pure. The errors are the texts the page is shown.
Result<access::BridgeRequest> parse_scheme_request(platform::SchemeRequest request);
// frame_url must be an absolute URL; the receiver ignores a message whose
// frame URL is not one before it gets here.
Result<access::BridgeRequest> parse_message(std::string_view text, std::string_view frame_url);

// The scheme transport's answer to a BridgeResponse, CORS headers included.
platform::SchemeResponse scheme_response(access::BridgeResponse response);

// A script that runs the page callback `id` with `argument` (JavaScript
// source). Long JSON arrays and objects go through JSON.parse on a string
// literal, which engines read much faster than the same value as code: the
// JSON.parse taken at document start, since the answer may reach a page
// that replaced its own (a later document, even of another origin, if the
// web view moved on before the command answered).
std::string run_callback_script(access::CallbackId id, std::string_view argument);
// The same with another limit on the escaped literal's length (the default
// is 2^30 - 2 bytes, below the engines' limit on string length); at or
// above it the argument is written as it is.
std::string run_callback_script(access::CallbackId id, std::string_view argument,
                                size_t literal_limit);
// JSON text as a script expression of the same value: the text itself, or
// for a long array or object, and for one that may spell a "__proto__" key
// (which an object literal would take for its prototype), the start-up
// JSON.parse of it as a string literal, as the callback scripts above.
// The escaped literal stays below the engines' limit on string length; at
// or above `literal_limit` the text is written as it is.
inline constexpr size_t kMaxJsonLiteral = (size_t{1} << 30) - 2;
void append_json_expression(std::string& script, std::string_view json,
                            size_t literal_limit = kMaxJsonLiteral);
std::string json_expression(std::string_view json);
// The message transport's answer to a BridgeResponse.
std::string callback_script(const access::BridgeResponse& response, access::CallbackId success,
                            access::CallbackId error);

// The receivers, bound to the label of the web view they serve.
void receive_scheme_request(App& app, const std::string& webview_label,
                            platform::SchemeRequest request,
                            std::unique_ptr<platform::SchemeReply> reply);
void receive_message(App& app, const std::string& webview_label, platform::ScriptMessage message);
void receive_content_request(App& app, const std::string& webview_label,
                             platform::SchemeRequest request,
                             std::unique_ptr<platform::SchemeReply> reply);

}  // namespace tavorin::bridge
