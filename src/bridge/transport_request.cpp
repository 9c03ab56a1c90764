// The request parsers of both transports.
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/args.h"
#include "bridge/transport.h"
#include "bridge/transport_parts.h"
#include "support/code_point.h"
#include "support/mime.h"
#include "support/url.h"

namespace tavorin::bridge {

using access::BridgeRequest;
using access::CallbackId;
using nlohmann::json;

namespace {

// RFC 9110 field-name: a token.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!is_http_token(c)) return false;
  return true;
}

// RFC 9110 field-value bytes: visible ASCII, space, tab and obs-text.
bool valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c != 0x7F))) return false;
  return true;
}

// Reads one callback id header, with that header's own texts.
Result<CallbackId> callback_header(const access::Headers& headers, std::string_view name,
                                   std::string_view what) {
  const std::string* value = access::find_header(headers, name);
  if (!value) return fail("missing " + std::string(name) + " header");
  if (!is_text_header_value(*value))
    return fail("Shell " + std::string(what) + " header value must be a string");
  auto id = parse_decimal_u32(*value);
  if (!id) return fail("Shell " + std::string(what) + " header value must be a numeric string");
  return *id;
}

// The last few texts read on this thread, with what they were read as. A
// page sends the same origin, frame URL, content types and handful of
// command URLs call after call, and reading them costs more than all the
// rest of a small call's parsing (a URL parse most of all). Bounded: a few
// entries, and no text longer than a URL a page would really use.
template <class T>
class RecentTexts {
 public:
  template <class Read>
  T get(std::string_view text, const Read& read) {
    if (text.size() > kMaxText) return read(text);
    for (const Entry& e : entries_)
      if (e.used && e.text == text) return e.value;
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    e.value = read(text);
    e.text.assign(text);
    e.used = true;
    return e.value;
  }

 private:
  static constexpr size_t kMaxText = 2048;
  struct Entry {
    bool used = false;
    std::string text;
    T value;
  };
  std::array<Entry, 8> entries_;
  size_t next_ = 0;
};

}  // namespace

std::string utf8_lossy(std::string_view bytes) { return encode_utf8(decode_utf8_lossy(bytes)); }

Result<url::Url> recent_url(std::string_view text) {
  thread_local RecentTexts<Result<url::Url>> recent;
  return recent.get(text, [](std::string_view t) { return url::parse(t); });
}

namespace {

// The command key of a scheme request: the URL path without its first
// character, percent-decoded as UTF-8; empty when the URL does not parse.
std::string command_key_of(std::string_view request_url) {
  thread_local RecentTexts<std::string> recent;
  return recent.get(request_url, [](std::string_view text) {
    std::string key;
    if (auto target = url::parse(text)) {
      std::string path = target->path_string();
      if (!path.empty()) path.erase(0, 1);
      key = utf8_lossy(url::percent_decode(path));
    }
    return key;
  });
}

}  // namespace

std::string body_too_large_text() {
  return "request body too large: the limit is " + std::to_string(platform::kMaxRequestBody) +
         " bytes";
}

std::string message_too_large_text() {
  return "message too large: the limit is " + std::to_string(platform::kMaxRequestBody) + " bytes";
}

std::string too_many_waiting_text() {
  return "call refused: the large calls waiting would pass the limit of " +
         std::to_string(kMaxLargeCallsWaiting) + " bytes";
}

std::optional<uint32_t> parse_decimal_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool is_text_header_value(std::string_view value) {
  for (unsigned char c : value)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

namespace {

// A Content-Type header read as a MIME type: its essence and its
// serialisation; nullopt when it is not one.
struct ContentType {
  std::string essence;
  std::string text;
};
std::optional<ContentType> content_type_of(std::string_view header) {
  thread_local RecentTexts<std::optional<ContentType>> recent;
  return recent.get(header, [](std::string_view text) -> std::optional<ContentType> {
    auto mime = parse_mime_type(text);
    if (!mime) return std::nullopt;
    return ContentType{mime->essence(), mime->serialize()};
  });
}

}  // namespace

// Taken by value: a raw body (up to many megabytes) moves through, never copied.
Result<BridgeRequest> parse_scheme_request(platform::SchemeRequest request) {
  BridgeRequest out;

  // 1. The command key: the path without its first character, decoded.
  out.cmd = command_key_of(request.url);

  // 2. The content type.
  const std::string* content_type_header = access::find_header(request.headers, "Content-Type");
  std::string content_type = "application/octet-stream";
  std::string content_type_text = content_type;
  if (content_type_header && is_text_header_value(*content_type_header)) {
    auto mime = content_type_of(*content_type_header);
    if (!mime) return fail("unknown content type");
    content_type = std::move(mime->essence);
    content_type_text = std::move(mime->text);
  }

  // 3. The invoke key.
  const std::string* key = access::find_header(request.headers, kInvokeKeyHeader);
  if (!key) return fail("missing Shell-Invoke-Key header");
  if (!is_text_header_value(*key)) return fail("Shell invoke key header value must be a string");
  out.invoke_key = *key;

  // 4. The page URL: the page's origin.
  const std::string* origin = access::find_header(request.headers, "Origin");
  if (!origin) return fail("missing Origin header");
  if (!is_text_header_value(*origin)) return fail("Origin header value must be a string");
  auto page_url = recent_url(*origin);
  if (!page_url) return fail("Origin header is not a valid URL");
  out.url = std::move(*page_url);

  // 5, 6. The callback ids.
  auto callback = callback_header(request.headers, "Shell-Callback", "callback");
  if (!callback) return fail(std::move(callback).error());
  out.callback = *callback;
  auto error = callback_header(request.headers, "Shell-Error", "error");
  if (!error) return fail(std::move(error).error());
  out.error = *error;

  // 7. The body, read by its content type; one beyond the bound was never
  // read whole.
  if (request.body_too_large) return fail(body_too_large_text());
  if (content_type == "application/octet-stream") {
    out.body = std::move(request.body);
  } else if (content_type == "application/json") {
    if (request.body.empty()) {
      out.body = json::object();
    } else {
      try {
        out.body = json::parse(request.body.begin(), request.body.end());
      } catch (const json::exception& e) {
        return fail(args_detail::reader_message(e));
      }
    }
  } else {
    return fail("content type " + content_type_text + " is not implemented");
  }

  // 8. The headers, as they came.
  out.headers = std::move(request.headers);
  return out;
}

namespace {

// Reads the call message as json::parse does (the library's own tree
// builder, with its errors), and finds fields repeated within the message
// and within its options, which such a parse silently collapses into one.
// A reader of its own rather than a parse callback, which costs several
// times the parse itself; it keeps one bit a tracked name and copies no key.
class MessageReader {
 public:
  explicit MessageReader(json& out) : tree_(out, true) {}

  bool null() { return tree_.null(); }
  bool boolean(bool value) { return tree_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return tree_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return tree_.number_unsigned(value); }
  bool number_float(json::number_float_t value, const std::string& text) {
    return tree_.number_float(value, text);
  }
  bool string(std::string& value) { return tree_.string(value); }
  bool binary(json::binary_t& value) { return tree_.binary(value); }
  bool start_object(std::size_t size) {
    open(true);
    return tree_.start_object(size);
  }
  bool key(std::string& name) {
    note(name);
    return tree_.key(name);
  }
  bool end_object() {
    stack_.pop_back();
    return tree_.end_object();
  }
  bool start_array(std::size_t size) {
    open(false);
    return tree_.start_array(size);
  }
  bool end_array() {
    stack_.pop_back();
    return tree_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return tree_.parse_error(position, token, e);
  }

  const std::optional<std::string>& repeated() const { return repeated_; }

 private:
  struct Frame {
    bool is_options = false;
    bool last_key_is_options = false;
    unsigned seen = 0;  // one bit a tracked name
  };
  void open(bool is_object) {
    Frame frame;
    // The options object: directly under the message's "options".
    frame.is_options = is_object && stack_.size() == 1 && stack_[0].last_key_is_options;
    stack_.push_back(frame);
  }
  void note(const std::string& name) {
    Frame& top = stack_.back();
    top.last_key_is_options = name == "options";
    const int bit = tracked(name);
    if (bit < 0) return;
    if ((top.seen & (1u << bit)) && !repeated_) repeated_ = name;
    top.seen |= 1u << bit;
  }
  // The name's bit in the current object, or -1 when it does not track it.
  int tracked(std::string_view name) const {
    static constexpr std::array<std::string_view, 6> kMessageFields = {
        "cmd", "callback", "error", "payload", "options", "__SHELL_INVOKE_KEY__"};
    static constexpr std::array<std::string_view, 2> kOptionFields = {"headers",
                                                                      "customProtocolIpcBlocked"};
    const auto index = [&](const auto& names) {
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
      return -1;
    };
    if (stack_.size() == 1) return index(kMessageFields);
    if (stack_.size() == 2 && stack_[1].is_options) return index(kOptionFields);
    return -1;
  }

  nlohmann::detail::json_sax_dom_parser<json> tree_;
  std::vector<Frame> stack_;
  std::optional<std::string> repeated_;
};

template <class T>
Result<T> message_field(const json& message, const char* name) {
  auto it = message.find(name);
  if (it == message.end()) return fail(std::string("missing field `") + name + "`");
  auto value = args_detail::convert<T>(*it);
  if (!value) return fail(std::string("invalid field `") + name + "`: " + value.error());
  return value;
}

}  // namespace

Result<BridgeRequest> parse_message(std::string_view text, std::string_view frame_url) {
  json message;
  MessageReader reader(message);
  try {
    json::sax_parse(text, &reader);
  } catch (const json::exception& e) {
    return fail(args_detail::reader_message(e));
  }
  if (reader.repeated()) return fail("duplicate field `" + *reader.repeated() + "`");
  if (!message.is_object())
    return fail("invalid call message: " + args_detail::not_a_type(message, "object"));

  BridgeRequest out;
  auto cmd = message_field<std::string>(message, "cmd");
  if (!cmd) return fail(std::move(cmd).error());
  out.cmd = std::move(*cmd);
  auto callback = message_field<uint32_t>(message, "callback");
  if (!callback) return fail(std::move(callback).error());
  out.callback = *callback;
  auto error = message_field<uint32_t>(message, "error");
  if (!error) return fail(std::move(error).error());
  out.error = *error;
  // The payload moves out of the message: it may be large.
  auto payload = message.find("payload");
  if (payload == message.end()) return fail("missing field `payload`");
  out.body = std::move(*payload);
  auto key = message_field<std::string>(message, "__SHELL_INVOKE_KEY__");
  if (!key) return fail(std::move(key).error());
  out.invoke_key = std::move(*key);

  if (auto options = message.find("options"); options != message.end() && !options->is_null()) {
    if (!options->is_object())
      return fail("invalid field `options`: " + args_detail::not_a_type(*options, "object"));
    if (auto blocked = options->find("customProtocolIpcBlocked");
        blocked != options->end() && !blocked->is_null() && !blocked->is_boolean())
      return fail("invalid field `customProtocolIpcBlocked`: " +
                  args_detail::not_a_type(*blocked, "boolean"));
    if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
      if (!headers->is_object())
        return fail("invalid field `headers`: " + args_detail::not_a_type(*headers, "object"));
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string())
          return fail("invalid field `headers`: " + args_detail::not_a_type(value, "string"));
        const auto& text = value.get_ref<const std::string&>();
        if (!valid_header_name(name) || !valid_header_value(text))
          return fail("invalid header `" + name + "` `" + text + "`");
        out.headers.emplace_back(name, text);
      }
    }
  }

  auto page_url = recent_url(frame_url);
  if (!page_url) return fail("invalid frame URL");
  out.url = std::move(*page_url);
  return out;
}

}  // namespace tavorin::bridge
