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

  // The key stays in the request, which outlives every use below; the parts
  // are views into it.
  const std::string& key = request.cmd;
  const CommandKey parts = split_command_key(key);

  std::string window_label;
  std::shared_ptr<const RuleList> rules;
  bool app_permissions = false;
  if (auth.table) {
    // Table first, then the window record (inside window_label_of); both are
    // released before any handler runs.
    auto lock = auth.table->lock();
    window_label = dispatcher.window_label_of(webview_label);
    rules = auth.table->matched_rules(key, window_label, webview_label, origin);
    app_permissions = auth.table->application_permissions();
  } else {
    window_label = dispatcher.window_label_of(webview_label);
  }

  // Every frame meets the table with its own origin and gets the table's
  // answer; only a call it allows can be refused for its page.
  const bool local_app_command = !parts.is_family && origin.is_local() && !app_permissions;
  if (!local_app_command && !rules && key != kChannelFetchKey) {
    responder.error("Command " + key + " not allowed by ACL");
    return;
  }
  if (auto refused = dispatcher.refusal(request)) {
    responder.error(std::move(*refused));
    return;
  }

  // Built in one go: the body and the headers move in, never copied.
  AuthorisedRequest authorised{
      .webview_label = webview_label,
      .window_label = std::move(window_label),
      .command = parts.is_family ? std::string(parts.command) : key,
      .family = parts.is_family ? std::optional<std::string>(parts.family) : std::nullopt,
      .body = std::move(request.body),
      .headers = std::move(request.headers),
      .responder = std::move(responder),
      .rules = std::move(rules),
  };
  // Refusals answer through the request's own responder: a handler that
  // does not recognise its command leaves it in place.
  const Responder& answer = authorised.responder;

  if (!parts.is_family) {
    if (!dispatcher.app_command(authorised)) answer.error("Command " + key + " not found");
    return;
  }

  const std::optional<bool> recognised = dispatcher.family_command(*authorised.family, authorised);
  if (!recognised) {
    answer.error("plugin " + std::string(parts.family) + " not found");
  } else if (!*recognised) {
    answer.error("Command " + std::string(parts.command) + " not found");
  }
}

}  // namespace tavorin::access
