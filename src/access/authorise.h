#pragma once
// The check every page request passes before a command runs: where it comes
// from, whether it carries this run's invoke key, which rules of the access
// table allow it, and which handler gets it.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/origin.h"
#include "access/request.h"
#include "access/table.h"
#include "support/url.h"

namespace tavorin::access {

// The channel-data fetch needs no rule.
inline constexpr std::string_view kChannelFetchKey = "plugin:__SHELL_CHANNEL__|fetch";

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual bool app_command(AuthorisedRequest& request) = 0;  // application handler: recognised?
  // nullopt: no family of that name; else whether the family recognised the command.
  virtual std::optional<bool> family_command(const std::string& family,
                                             AuthorisedRequest& request) = 0;
  // The label of the window holding the web view, read under that window's record lock.
  virtual std::string window_label_of(const std::string& webview_label) = 0;
  // Why a call that the table allows is refused all the same (its page is
  // no longer the one the web view shows, say), or nullopt. Asked only
  // after the table has allowed the call, so that a frame the table refuses
  // gets the table's answer.
  virtual std::optional<std::string> refusal(const BridgeRequest&) { return std::nullopt; }
};

// Lets at most one wrong-key line through per interval: a page that sends
// refused requests in a loop must not flood standard error.
class ReportGate {
 public:
  explicit ReportGate(std::chrono::steady_clock::duration interval = std::chrono::seconds(1))
      : interval_(interval) {}
  // Any thread.
  bool pass(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  std::chrono::steady_clock::duration interval_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// How much of a received key the wrong-key line shows, in bytes.
inline constexpr size_t kReportedKeyPrefix = 64;

struct Authoriser {
  std::shared_ptr<AccessTable> table;
  std::string invoke_key;
  url::Url content_base_url;  // the frontend URL when it is a URL, else shell://localhost
  std::vector<std::string> app_schemes;  // custom schemes the application registered (none here)
  std::shared_ptr<ReportGate> key_reports = std::make_shared<ReportGate>();
};

// A command key taken apart: "plugin:<family>|<command>[|ignored]".
struct CommandKey {
  bool is_family = false;
  std::string_view family;   // up to the first `|` or the end
  std::string_view command;  // up to the next `|` or the end; empty without a `|`
};
CommandKey split_command_key(std::string_view key);

// Either dispatches the request, answers it with an error text, or (for a
// wrong invoke key) drops it unanswered after one line on standard error
// (at most one a second, showing a short prefix of the received key). The
// key is checked first, then the table with the request's own origin, then
// the dispatcher's refusal.
// No lock is held while a handler runs.
void authorise_request(const Authoriser& auth, Dispatcher& dispatcher,
                       const std::string& webview_label, BridgeRequest request,
                       Responder responder);

}  // namespace tavorin::access
