// The answers of both transports: the scheme's HTTP response and the
// message channel's callback script.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "bridge/args.h"
#include "bridge/transport.h"
#include "bridge/transport_parts.h"

namespace tavorin::bridge {

using access::BridgeResponse;
using access::CallbackId;
using nlohmann::json;

namespace {

constexpr std::string_view kExposeHeaders = "Access-Control-Expose-Headers";

// Large JSON values go through JSON.parse above this size (the escaped
// literal stays below kMaxJsonLiteral, the engines' limit on string length).
constexpr size_t kParseThreshold = 10240;

}  // namespace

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
  return run_callback_script(id, argument, kMaxJsonLiteral);
}

namespace {

// An object literal reads a "__proto__" key, however its letters are
// escaped, as the object's prototype, where JSON makes it a key of its own.
bool may_spell_proto(std::string_view json) {
  return json.find("__proto__") != std::string_view::npos ||
         json.find("\\u") != std::string_view::npos;
}

}  // namespace

void append_json_expression(std::string& script, std::string_view json, size_t literal_limit) {
  static constexpr std::string_view kParse = "window.__SHELL_BUILTINS__.parse('";
  if (!json.empty() && (json[0] == '[' || json[0] == '{') &&
      (json.size() > kParseThreshold || may_spell_proto(json))) {
    // Inside the single-quoted literal a backslash and a quote need one
    // more backslash. JSON may also hold line breaks between its tokens,
    // which would end the literal: those become escapes that JSON.parse
    // reads back as the same whitespace. Escaped in place, into the script.
    const size_t head = script.size();
    script.reserve(head + kParse.size() + json.size() + json.size() / 16 + 3);
    script += kParse;
    const size_t start = script.size();
    for (char c : json) {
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
      script += "')";
      return;
    }
    script.resize(head);
  }
  script += json;
}

std::string json_expression(std::string_view json) {
  std::string script;
  append_json_expression(script, json);
  return script;
}

std::string run_callback_script(CallbackId id, std::string_view argument, size_t literal_limit) {
  static constexpr std::string_view kCall = "window.__SHELL_INTERNALS__.runCallback(";
  std::string script;
  script.reserve(kCall.size() + 12 + argument.size() + 2);
  script += kCall;
  script += std::to_string(id);
  script += ", ";
  append_json_expression(script, argument, literal_limit);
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

}  // namespace tavorin::bridge
