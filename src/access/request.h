#pragma once
// One call from the page, its answer and the one-shot responder that carries
// the answer back over whichever transport the call came by.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/url.h"

namespace tavorin::access {

struct CommandRule;

using CallbackId = uint32_t;
using Bytes = std::vector<uint8_t>;
using Header = std::pair<std::string, std::string>;  // value as raw bytes
using Headers = std::vector<Header>;

// The request body: a JSON value, or raw bytes (application/octet-stream).
// Page input is read into nlohmann::json, whose keyed object insert stays
// fast for a body of very many keys.
using Body = std::variant<nlohmann::json, Bytes>;

// What the shell writes (answers, error values, event payloads): objects keep
// their members in the order they were built, the documented order of each
// answer. Values read from a Body convert to it.
using AnswerJson = nlohmann::ordered_json;

// Header names compare ASCII case-insensitively; the first match wins.
const std::string* find_header(const Headers& headers, std::string_view name);

struct BridgeRequest {
  std::string cmd;  // the command key, e.g. "plugin:window|title"
  CallbackId callback = 0;
  CallbackId error = 0;
  url::Url url;  // the page URL (scheme transport: the Origin header)
  Body body = nlohmann::json::object();
  Headers headers;
  std::string invoke_key;
};

class BridgeResponse {
 public:
  enum class Kind { Json, Raw, Error };

  static BridgeResponse json(std::string json_text) {
    return BridgeResponse(Kind::Json, std::move(json_text), {}, nullptr);
  }
  // Native values (a path, a window title) may hold bytes that are not
  // UTF-8: each shows as U+FFFD rather than failing the answer.
  static BridgeResponse ok(const AnswerJson& value) {
    BridgeResponse response =
        json(value.dump(-1, ' ', false, AnswerJson::error_handler_t::replace));
    response.written_ = true;
    return response;
  }
  static BridgeResponse raw(Bytes bytes) {
    return BridgeResponse(Kind::Raw, {}, std::move(bytes), nullptr);
  }
  static BridgeResponse error(AnswerJson value) {
    return BridgeResponse(Kind::Error, {}, {}, std::move(value));
  }

  Kind kind() const { return kind_; }
  const std::string& json_text() const { return json_; }  // Kind::Json
  // Kind::Json: the text came from the JSON writer, so it is valid JSON.
  bool written() const { return written_; }
  const Bytes& bytes() const { return bytes_; }  // Kind::Raw
  // Hands a raw answer on uncopied.
  Bytes take_bytes() && { return std::move(bytes_); }
  const AnswerJson& error_value() const { return err_; }  // Kind::Error

 private:
  BridgeResponse(Kind k, std::string j, Bytes b, AnswerJson e)
      : kind_(k), json_(std::move(j)), bytes_(std::move(b)), err_(std::move(e)) {}
  Kind kind_;
  bool written_ = false;
  std::string json_;
  Bytes bytes_;
  AnswerJson err_;
};

// One-shot and callable from any thread: the first answer is delivered, any
// later one is ignored. Copies share the same one shot. Dropping every copy
// unanswered is allowed: the page's call then never settles.
class Responder {
 public:
  using Fn = std::function<void(BridgeResponse)>;
  Responder() = default;
  explicit Responder(Fn fn) : state_(std::make_shared<State>(std::move(fn))) {}

  void answer(BridgeResponse response) const {
    if (!state_ || state_->used.exchange(true)) return;
    Fn fn = std::move(state_->fn);
    state_->fn = nullptr;
    if (fn) fn(std::move(response));
  }
  void ok(const AnswerJson& value) const { answer(BridgeResponse::ok(value)); }
  void error(std::string text) const { answer(BridgeResponse::error(std::move(text))); }
  bool answered() const { return state_ && state_->used.load(); }

 private:
  struct State {
    explicit State(Fn f) : fn(std::move(f)) {}
    std::atomic<bool> used{false};
    Fn fn;
  };
  std::shared_ptr<State> state_;
};

// What a command family receives once a request has passed the check.
struct AuthorisedRequest {
  std::string webview_label;
  std::string window_label;
  std::string command;                // the command part only, for a family command
  std::optional<std::string> family;  // set for a family command
  Body body = nlohmann::json::object();
  Headers headers;
  Responder responder;
  // The number of the calling web view's document when the call came in:
  // what the command leaves behind belongs to that document.
  uint64_t document = 0;
  // The allow rules that matched, copied out of the table; null: no list.
  std::shared_ptr<const std::vector<CommandRule>> rules;
};

}  // namespace tavorin::access
