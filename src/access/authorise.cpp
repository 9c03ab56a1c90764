#include "access/authorise.h"

#include <cstdio>

namespace tavorin::access {

namespace {

constexpr std::string_view kFamilyPrefix = "plugin:";

// The received key is page input: escaped so the report stays one line.
std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void report_invoke_key_mismatch(ReportGate& gate, std::string_view received) {
  if (!gate.pass()) return;
  // The key is page input of any length: a short prefix is enough to tell
  // a stale key from a forged one.
  std::string shown = printable(received.substr(0, kReportedKeyPrefix));
  if (received.size() > kReportedKeyPrefix)
    shown += "\" ... " + std::to_string(received.size() - kReportedKeyPrefix) + " more bytes";
  else
    shown += '"';
  const std::string line =
      "request refused: its key does not match __SHELL_INVOKE_KEY__ (received \"" + shown + ")\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

bool ReportGate::pass(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (last_ && now - *last_ < interval_) return false;
  last_ = now;
  return true;
}

CommandKey split_command_key(std::string_view key) {
  CommandKey out;
  if (!key.starts_with(kFamilyPrefix)) return out;
  out.is_family = true;
  std::string_view rest = key.substr(kFamilyPrefix.size());
  const size_t bar = rest.find('|');
  out.family = rest.substr(0, bar);
  if (bar != std::string_view::npos) {
    std::string_view after = rest.substr(bar + 1);
    out.command = after.substr(0, after.find('|'));
  }
  return out;
}

void authorise_request(const Authoriser& auth, Dispatcher& dispatcher,
                       const std::string& webview_label, BridgeRequest request,
                       Responder responder) {
  const RequestOrigin origin =
      classify_origin(request.url, auth.content_base_url, auth.app_schemes);

  if (request.invoke_key != auth.invoke_key) {
    report_invoke_key_mismatch(*auth.key_reports, request.invoke_key);
    return;  // the responder goes unanswered: the page's call never settles
  }

  const std::string& key = request.cmd;
  std::optional<RuleList> rules;
  bool app_permissions = false;
  std::string window_label;
  if (auth.table) {
    // Table first, then the window record (inside window_label_of); both are
    // released before any handler runs.
    auto lock = auth.table->lock();
    window_label = dispatcher.window_label_of(webview_label);
    rules = auth.table->match_rules(key, window_label, webview_label, origin);
    app_permissions = auth.table->application_permissions();
  } else {
    window_label = dispatcher.window_label_of(webview_label);
  }

  AuthorisedRequest authorised;
  authorised.webview_label = webview_label;
  authorised.window_label = std::move(window_label);
  authorised.command = key;
  authorised.body = std::move(request.body);
  authorised.headers = std::move(request.headers);
  authorised.responder = responder;
  if (rules) authorised.rules = std::make_shared<const RuleList>(std::move(*rules));

  const CommandKey parts = split_command_key(key);
  const auto run_app_command = [&] {
    if (!dispatcher.app_command(authorised)) responder.error("Command " + key + " not found");
  };

  if (!parts.is_family && origin.is_local() && !app_permissions) {
    run_app_command();
    return;
  }
  if (!authorised.rules && key != kChannelFetchKey) {
    responder.error("Command " + key + " not allowed by ACL");
    return;
  }
  if (!parts.is_family) {
    run_app_command();
    return;
  }

  const std::string family(parts.family);
  const std::string command(parts.command);
  authorised.command = command;
  authorised.family = family;
  const std::optional<bool> recognised = dispatcher.family_command(family, authorised);
  if (!recognised) {
    responder.error("plugin " + family + " not found");
  } else if (!*recognised) {
    responder.error("Command " + command + " not found");
  }
}

}  // namespace tavorin::access
