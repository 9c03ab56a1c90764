#include "bridge/transport.h"

#include <deque>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <vector>

#include "bridge/app.h"
#include "bridge/args.h"
#include "bridge/dispatcher.h"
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

}  // namespace

std::string body_too_large_text() {
  return "request body too large: the limit is " + std::to_string(platform::kMaxSchemeBody) +
         " bytes";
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

// Taken by value: a raw body (up to many megabytes) moves through, never copied.
Result<BridgeRequest> parse_scheme_request(platform::SchemeRequest request) {
  BridgeRequest out;

  // 1. The command key: the path without its first character, decoded.
  if (auto target = url::parse(request.url)) {
    std::string path = target->path_string();
    if (!path.empty()) path.erase(0, 1);
    out.cmd = utf8_lossy(url::percent_decode(path));
  }

  // 2. The content type.
  const std::string* content_type_header = access::find_header(request.headers, "Content-Type");
  std::string content_type = "application/octet-stream";
  std::string content_type_text = content_type;
  if (content_type_header && is_text_header_value(*content_type_header)) {
    auto mime = parse_mime_type(*content_type_header);
    if (!mime) return fail("unknown content type");
    content_type = mime->essence();
    content_type_text = mime->serialize();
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
  auto page_url = url::parse(*origin);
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

// Finds fields repeated within the call message and within its options,
// which a plain parse would silently collapse into one.
class RepeatedFieldFinder {
 public:
  bool operator()(int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start: {
        Frame frame;
        frame.is_object = event == json::parse_event_t::object_start;
        if (!stack_.empty() && stack_.back().is_object) frame.name = stack_.back().last_key;
        stack_.push_back(std::move(frame));
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!stack_.empty()) stack_.pop_back();
        break;
      case json::parse_event_t::key: {
        if (stack_.empty()) break;
        Frame& top = stack_.back();
        top.last_key = parsed.get<std::string>();
        if (!tracked(top.last_key)) break;
        if (!top.seen.insert(top.last_key).second && !repeated_) repeated_ = top.last_key;
        break;
      }
      case json::parse_event_t::value:
        break;
    }
    return true;
  }
  const std::optional<std::string>& repeated() const { return repeated_; }

 private:
  struct Frame {
    bool is_object = false;
    std::string name;  // the key this container sits under in its parent
    std::string last_key;
    std::set<std::string> seen;
  };
  bool tracked(const std::string& key) const {
    static const std::set<std::string> message_fields = {
        "cmd", "callback", "error", "payload", "options", "__SHELL_INVOKE_KEY__"};
    static const std::set<std::string> option_fields = {"headers", "customProtocolIpcBlocked"};
    if (stack_.size() == 1) return message_fields.count(key) > 0;
    if (stack_.size() == 2 && stack_[1].is_object && stack_[1].name == "options")
      return option_fields.count(key) > 0;
    return false;
  }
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
  RepeatedFieldFinder finder;
  json message;
  try {
    message = json::parse(text, std::ref(finder));
  } catch (const json::exception& e) {
    return fail(args_detail::reader_message(e));
  }
  if (finder.repeated()) return fail("duplicate field `" + *finder.repeated() + "`");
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
  auto payload = message_field<json>(message, "payload");
  if (!payload) return fail(std::move(payload).error());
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

  auto page_url = url::parse(frame_url);
  if (!page_url) return fail("invalid frame URL");
  out.url = std::move(*page_url);
  return out;
}

platform::SchemeResponse scheme_response(BridgeResponse response) {
  platform::SchemeResponse out;
  out.status = 200;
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
  std::string script = "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(id) + ", ";
  if (argument.size() > kParseThreshold && (argument[0] == '[' || argument[0] == '{')) {
    // Inside the single-quoted literal a backslash and a quote need one
    // more backslash. JSON may also hold line breaks between its tokens,
    // which would end the literal: those become escapes that JSON.parse
    // reads back as the same whitespace.
    std::string escaped;
    escaped.reserve(argument.size() + argument.size() / 16);
    for (char c : argument) {
      if (c == '\\' || c == '\'') {
        escaped += '\\';
        escaped += c;
      } else if (c == '\n') {
        escaped += "\\n";
      } else if (c == '\r') {
        escaped += "\\r";
      } else {
        escaped += c;
      }
    }
    if (escaped.size() < literal_limit) {
      script += "JSON.parse('";
      script += escaped;
      script += "'))";
      return script;
    }
  }
  script += argument;
  script += ')';
  return script;
}

std::string callback_script(const BridgeResponse& response, CallbackId success, CallbackId error) {
  switch (response.kind()) {
    case BridgeResponse::Kind::Json: {
      const std::string& text = response.json_text();
      if (!json::accept(text)) {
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

access::Responder scheme_responder(App& app, std::unique_ptr<platform::SchemeReply> reply) {
  auto holder = std::make_shared<SchemeReplyHolder>(app.runtime(), std::move(reply));
  return access::Responder([holder](BridgeResponse response) {
    auto answer = scheme_response(std::move(response));
    if (holder->runtime().is_main_thread()) {
      holder->finish(std::move(answer));
      return;
    }
    holder->runtime().post(
        [holder, answer = std::move(answer)]() mutable { holder->finish(std::move(answer)); });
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

// Scheme requests in the order they came, while one of them has a large body
// that is parsed on the pool: the loop goes on meanwhile, and the calls still
// reach the access check in the order the page made them. Main thread only.
class SchemeIntake;
SchemeIntake& intake_of(App& app);

class SchemeIntake {
 public:
  // Bodies up to this size are parsed where they arrive.
  static constexpr size_t kParseInPlace = 256 * 1024;

  struct Call {
    std::string webview_label;
    platform::SchemeRequest request;
    std::unique_ptr<platform::SchemeReply> reply;
    std::optional<Result<BridgeRequest>> parsed;  // written by the pool before ready
    bool ready = false;
  };

  bool idle() const { return calls_.empty(); }

  void add(App& app, std::shared_ptr<Call> call) {
    const bool large = call->request.body.size() > kParseInPlace;
    call->ready = !large;
    calls_.push_back(call);
    if (!large) return pump(app);
    app.spawn([&app, call] {
      call->parsed = parse_scheme_request(std::move(call->request));
      app.runtime().post([&app, call] {
        call->ready = true;
        intake_of(app).pump(app);
      });
    });
  }

 private:
  void pump(App& app) {
    while (!calls_.empty() && calls_.front()->ready) {
      std::shared_ptr<Call> call = std::move(calls_.front());
      calls_.pop_front();
      if (!call->parsed) call->parsed = parse_scheme_request(std::move(call->request));
      hand_on(app, *call);
    }
  }

  static void hand_on(App& app, Call& call) {
    // The web view may have gone while the body was parsed.
    if (!app.registry().webview(call.webview_label)) {
      call.reply->finish(text_response(500, "failed to acquire webview reference"));
    } else if (!*call.parsed) {
      call.reply->finish(text_response(500, call.parsed->error()));
    } else {
      authorise(app, call.webview_label, std::move(**call.parsed),
                scheme_responder(app, std::move(call.reply)));
    }
  }

  std::deque<std::shared_ptr<Call>> calls_;
};

SchemeIntake& intake_of(App& app) {
  if (auto made = app.state().try_get<SchemeIntake>()) return *made;
  app.state().put(std::make_shared<SchemeIntake>());
  return *app.state().try_get<SchemeIntake>();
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
  SchemeIntake& intake = intake_of(app);
  if (intake.idle() && request.body.size() <= SchemeIntake::kParseInPlace) {
    auto parsed = parse_scheme_request(std::move(request));
    if (!parsed) {
      reply->finish(text_response(500, parsed.error()));
      return;
    }
    authorise(app, webview_label, std::move(*parsed), scheme_responder(app, std::move(reply)));
    return;
  }
  auto call = std::make_shared<SchemeIntake::Call>();
  call->webview_label = webview_label;
  call->request = std::move(request);
  call->reply = std::move(reply);
  intake.add(app, std::move(call));
}

void receive_message(App& app, const std::string& webview_label, std::string text,
                     std::string frame_url) {
  if (!url::parse(frame_url)) return;
  if (!app.registry().webview(webview_label)) return;
  auto parsed = parse_message(text, frame_url);
  if (!parsed) {
    run_script(app, webview_label, "console.error(" + js_string(parsed.error()) + ")");
    return;
  }
  const CallbackId success = parsed->callback, error = parsed->error;
  authorise(app, webview_label, std::move(*parsed),
            message_responder(app, webview_label, success, error));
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
