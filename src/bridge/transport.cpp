#include "bridge/transport.h"

#include <array>
#include <cstdio>
#include <deque>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/app.h"
#include "bridge/args.h"
#include "bridge/dispatcher.h"
#include "bridge/scripts.h"
#include "support/code_point.h"
#include "support/mime.h"
#include "support/url.h"

namespace tavorin::bridge {

using access::BridgeRequest;
using access::BridgeResponse;
using access::CallbackId;
using nlohmann::json;

namespace {

constexpr std::string_view kAllowOrigin = "Access-Control-Allow-Origin";
constexpr std::string_view kExposeHeaders = "Access-Control-Expose-Headers";

// Large JSON answers go through JSON.parse above this size; the escaped
// literal must stay below the engine's limit on string length.
constexpr size_t kParseThreshold = 10240;
constexpr size_t kMaxLiteral = (size_t{1} << 30) - 2;

std::vector<uint8_t> to_bytes(std::string_view text) { return {text.begin(), text.end()}; }

void add_cors(platform::SchemeResponse& response) {
  response.headers.emplace_back(kAllowOrigin, "*");
  response.headers.emplace_back(kExposeHeaders, "Shell-Response");
}

platform::SchemeResponse text_response(uint16_t status, std::string_view text) {
  platform::SchemeResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain");
  add_cors(response);
  response.body = to_bytes(text);
  return response;
}

std::string dump(const access::AnswerJson& value) {
  return value.dump(-1, ' ', false, access::AnswerJson::error_handler_t::replace);
}

// UTF-8 with each maximal ill-formed subpart replaced by one U+FFFD, as the
// WHATWG Encoding standard's UTF-8 decoder reads it.
std::string utf8_lossy(std::string_view bytes) { return encode_utf8(decode_utf8_lossy(bytes)); }

bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// RFC 9110 field-name: a token.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!is_tchar(c)) return false;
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

Result<url::Url> recent_url(std::string_view text) {
  thread_local RecentTexts<Result<url::Url>> recent;
  return recent.get(text, [](std::string_view t) { return url::parse(t); });
}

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
  const std::string* key = access::find_header(request.headers, "Shell-Invoke-Key");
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

platform::SchemeResponse scheme_response(BridgeResponse response) {
  platform::SchemeResponse out;
  out.status = 200;
  out.headers.reserve(4);
  switch (response.kind()) {
    case BridgeResponse::Kind::Json:
      out.headers.emplace_back("Shell-Response", "ok");
      out.headers.emplace_back("Content-Type", "application/json");
      out.body = to_bytes(response.json_text());
      break;
    case BridgeResponse::Kind::Raw:
      out.headers.emplace_back("Shell-Response", "ok");
      out.headers.emplace_back("Content-Type", "application/octet-stream");
      out.body = std::move(response).take_bytes();
      break;
    case BridgeResponse::Kind::Error:
      out.headers.emplace_back("Shell-Response", "error");
      out.headers.emplace_back("Content-Type", "application/json");
      out.body = to_bytes(dump(response.error_value()));
      break;
  }
  add_cors(out);
  return out;
}

std::string run_callback_script(CallbackId id, std::string_view argument) {
  return run_callback_script(id, argument, kMaxLiteral);
}

std::string run_callback_script(CallbackId id, std::string_view argument, size_t literal_limit) {
  static constexpr std::string_view kCall = "window.__SHELL_INTERNALS__.runCallback(";
  static constexpr std::string_view kParse = "JSON.parse('";
  std::string script;
  script.reserve(kCall.size() + 12 + argument.size() + 2);
  script += kCall;
  script += std::to_string(id);
  script += ", ";
  if (argument.size() > kParseThreshold && (argument[0] == '[' || argument[0] == '{')) {
    // Inside the single-quoted literal a backslash and a quote need one
    // more backslash. JSON may also hold line breaks between its tokens,
    // which would end the literal: those become escapes that JSON.parse
    // reads back as the same whitespace. Escaped in place, into the script.
    const size_t head = script.size();
    script.reserve(head + kParse.size() + argument.size() + argument.size() / 16 + 3);
    script += kParse;
    const size_t start = script.size();
    for (char c : argument) {
      if (c == '\\' || c == '\'') {
        script += '\\';
        script += c;
      } else if (c == '\n') {
        script += "\\n";
      } else if (c == '\r') {
        script += "\\r";
      } else {
        script += c;
      }
    }
    if (script.size() - start < literal_limit) {
      script += "'))";
      return script;
    }
    script.resize(head);
  }
  script += argument;
  script += ')';
  return script;
}

std::string callback_script(const BridgeResponse& response, CallbackId success, CallbackId error) {
  switch (response.kind()) {
    case BridgeResponse::Kind::Json: {
      const std::string& text = response.json_text();
      // Text from the JSON writer is valid by construction; only text a
      // command wrote itself is checked.
      if (!response.written() && !json::accept(text)) {
        std::string why = "invalid JSON";
        try {
          auto parsed = json::parse(text);
          (void)parsed;
        } catch (const json::exception& e) {
          why = args_detail::reader_message(e);
        }
        return run_callback_script(error, dump(why));
      }
      return run_callback_script(success, text);
    }
    case BridgeResponse::Kind::Raw: {
      std::string array = "[";
      bool first = true;
      for (uint8_t b : response.bytes()) {
        if (!first) array += ',';
        first = false;
        array += std::to_string(b);
      }
      array += ']';
      return run_callback_script(success, array);
    }
    case BridgeResponse::Kind::Error:
      return run_callback_script(error, dump(response.error_value()));
  }
  return {};
}

namespace {

// Holds a scheme reply until it is answered. The web view layer's reply
// objects belong to the main thread, so one dropped on a worker thread
// unanswered is handed there to be destroyed.
class SchemeReplyHolder {
 public:
  SchemeReplyHolder(platform::Runtime& runtime, std::unique_ptr<platform::SchemeReply> reply)
      : runtime_(runtime), reply_(std::move(reply)) {}
  ~SchemeReplyHolder() {
    if (!reply_ || runtime_.is_main_thread()) return;
    std::shared_ptr<platform::SchemeReply> late(std::move(reply_));
    runtime_.post([late] {});
  }
  // Main thread.
  void finish(platform::SchemeResponse response) {
    if (!reply_) return;
    auto reply = std::move(reply_);
    reply->finish(std::move(response));
  }
  platform::Runtime& runtime() { return runtime_; }

 private:
  platform::Runtime& runtime_;
  std::unique_ptr<platform::SchemeReply> reply_;
};

// The scripts a command ran for the web view before it answered (a
// listener's table entry, channel messages, events) reach the page before
// the answer does: what waits in the script queue goes first.
access::Responder scheme_responder(App& app, const std::string& webview_label,
                                   std::unique_ptr<platform::SchemeReply> reply) {
  auto holder = std::make_shared<SchemeReplyHolder>(app.runtime(), std::move(reply));
  return access::Responder([&app, webview_label, holder](BridgeResponse response) {
    auto deliver = [&app, webview_label, holder,
                    answer = scheme_response(std::move(response))]() mutable {
      app.scripts().flush(app, webview_label);
      holder->finish(std::move(answer));
    };
    if (holder->runtime().is_main_thread())
      deliver();
    else
      holder->runtime().post(std::move(deliver));
  });
}

access::Responder message_responder(App& app, const std::string& webview_label, CallbackId success,
                                    CallbackId error) {
  return access::Responder([&app, webview_label, success, error](BridgeResponse response) {
    run_script(app, webview_label, callback_script(response, success, error));
  });
}

}  // namespace

namespace {

void hand_on_scheme_request(App& app, const std::string& webview_label,
                            Result<BridgeRequest> parsed,
                            std::unique_ptr<platform::SchemeReply> reply) {
  if (!parsed) {
    reply->finish(text_response(500, parsed.error()));
  } else {
    authorise(app, webview_label, std::move(*parsed),
              scheme_responder(app, webview_label, std::move(reply)));
  }
}

void hand_on_message(App& app, const std::string& webview_label, Result<BridgeRequest> parsed) {
  if (!parsed) {
    run_script(app, webview_label, "console.error(" + js_string(parsed.error()) + ")");
    return;
  }
  const CallbackId success = parsed->callback, error = parsed->error;
  authorise(app, webview_label, std::move(*parsed),
            message_responder(app, webview_label, success, error));
}

// Calls of both transports in the order they came, while one of them is
// large enough to be parsed on the pool: the loop goes on meanwhile, and the
// calls still reach the access check in the order the page made them. Main
// thread only.
class RequestIntake;
RequestIntake& intake_of(App& app);

class RequestIntake {
 public:
  // Bodies and message texts up to this size are parsed where they arrive.
  static constexpr size_t kParseInPlace = 256 * 1024;

  // A scheme request with its reply, or a message (no reply).
  struct Call {
    std::string webview_label;
    std::variant<platform::SchemeRequest, platform::ScriptMessage> input;
    std::unique_ptr<platform::SchemeReply> reply;
    std::optional<Result<BridgeRequest>> parsed;  // written by the pool before ready
    bool ready = false;
  };

  // Whether a call of this size may be parsed and handed on where it is.
  bool in_place(size_t size) const { return calls_.empty() && size <= kParseInPlace; }

  void add(App& app, std::shared_ptr<Call> call, size_t size) {
    const bool large = size > kParseInPlace;
    call->ready = !large;
    calls_.push_back(call);
    if (!large) return pump(app);
    app.spawn([&app, call] {
      call->parsed = parse(*call);
      app.runtime().post([&app, call] {
        call->ready = true;
        intake_of(app).pump(app);
      });
    });
  }

  // Lets at most one line a second through for refused over-long messages.
  access::ReportGate& long_message_reports() { return long_message_reports_; }

 private:
  // A message's text goes as soon as it is parsed: a large one is not kept
  // while the request it became waits its turn.
  static Result<BridgeRequest> parse(Call& call) {
    if (auto* request = std::get_if<platform::SchemeRequest>(&call.input))
      return parse_scheme_request(std::move(*request));
    auto& message = std::get<platform::ScriptMessage>(call.input);
    auto parsed = parse_message(message.body, message.frame_url);
    std::string().swap(message.body);
    return parsed;
  }

  void pump(App& app) {
    while (!calls_.empty() && calls_.front()->ready) {
      std::shared_ptr<Call> call = std::move(calls_.front());
      calls_.pop_front();
      if (!call->parsed) call->parsed = parse(*call);
      // The web view may have gone while the call waited.
      const bool gone = !app.registry().webview(call->webview_label);
      if (call->reply && gone)
        call->reply->finish(text_response(500, "failed to acquire webview reference"));
      else if (call->reply)
        hand_on_scheme_request(app, call->webview_label, std::move(*call->parsed),
                               std::move(call->reply));
      else if (!gone)
        hand_on_message(app, call->webview_label, std::move(*call->parsed));
    }
  }

  std::deque<std::shared_ptr<Call>> calls_;
  access::ReportGate long_message_reports_;
};

RequestIntake& intake_of(App& app) {
  if (auto made = app.state().try_get<RequestIntake>()) return *made;
  app.state().put(std::make_shared<RequestIntake>());
  return *app.state().try_get<RequestIntake>();
}

// Refused unread, as a text that is no call message is: the page is told on
// its console, and standard error gets one short line (at most one a
// second). The call never settles: its error id is somewhere in a text that
// is not read, and its key, written last, goes unchecked.
void refuse_long_message(App& app, const std::string& webview_label, RequestIntake& intake) {
  if (intake.long_message_reports().pass()) {
    const std::string line = "message refused: " + message_too_large_text() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  run_script(app, webview_label, "console.error(" + js_string(message_too_large_text()) + ")");
}

}  // namespace

void receive_scheme_request(App& app, const std::string& webview_label,
                            platform::SchemeRequest request,
                            std::unique_ptr<platform::SchemeReply> reply) {
  if (request.method == "OPTIONS") {
    platform::SchemeResponse response;
    response.status = 200;
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    add_cors(response);
    reply->finish(std::move(response));
    return;
  }
  if (request.method != "POST") {
    reply->finish(text_response(405, "only POST and OPTIONS are allowed"));
    return;
  }
  if (!app.registry().webview(webview_label)) {
    reply->finish(text_response(500, "failed to acquire webview reference"));
    return;
  }
  RequestIntake& intake = intake_of(app);
  const size_t size = request.body.size();
  if (intake.in_place(size)) {
    hand_on_scheme_request(app, webview_label, parse_scheme_request(std::move(request)),
                           std::move(reply));
    return;
  }
  auto call = std::make_shared<RequestIntake::Call>();
  call->webview_label = webview_label;
  call->input = std::move(request);
  call->reply = std::move(reply);
  intake.add(app, std::move(call), size);
}

void receive_message(App& app, const std::string& webview_label, platform::ScriptMessage message) {
  if (!recent_url(message.frame_url)) return;
  if (!app.registry().webview(webview_label)) return;
  RequestIntake& intake = intake_of(app);
  if (message.body_too_large) return refuse_long_message(app, webview_label, intake);
  const size_t size = message.body.size();
  if (intake.in_place(size)) {
    hand_on_message(app, webview_label, parse_message(message.body, message.frame_url));
    return;
  }
  auto call = std::make_shared<RequestIntake::Call>();
  call->webview_label = webview_label;
  call->input = std::move(message);
  intake.add(app, std::move(call), size);
}

namespace {

std::string content_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "wasm") return "application/wasm";
  return "application/octet-stream";
}

}  // namespace

void receive_content_request(App& app, const std::string& webview_label,
                             platform::SchemeRequest request,
                             std::unique_ptr<platform::SchemeReply> reply) {
  std::string path;
  if (auto target = url::parse(request.url))
    path = utf8_lossy(url::percent_decode(target->path_string()));
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // The web view's origin: its scheme, host and, when the URL has one, port.
  std::optional<std::string> origin;
  if (auto ref = app.registry().webview(webview_label)) {
    if (auto page = url::parse(ref->webview().url()); page && page->host) {
      origin = page->scheme + "://" + *page->host;
      if (page->port) *origin += ":" + std::to_string(*page->port);
    }
  }

  platform::SchemeResponse response;
  if (auto asset = app.context().assets.get(path)) {
    response.status = 200;
    response.headers.emplace_back("Content-Type", content_type_for(path));
    response.body = std::move(*asset);
  } else {
    response.status = 500;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = to_bytes("asset not found: " + path);
  }
  if (origin) response.headers.emplace_back(kAllowOrigin, *origin);
  reply->finish(std::move(response));
}

}  // namespace tavorin::bridge
