// authorise_request with arbitrary command keys, page URLs, labels and
// invoke keys, against the built-in table. Besides not crashing, a family
// must never be reached for a key that no matching rule allows (the channel
// fetch aside), nothing may be reached when the invoke key is wrong, and
// every request that passes the key check is answered or dispatched.
//
// A wrong key writes its one line to standard error; run with
// -close_fd_mask=2 to keep the fuzzer's own output readable.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/authorise.h"
#include "access/generated_table.h"

namespace {

using namespace tavorin;
using namespace tavorin::access;

const std::string kKey = "fuzz-invoke-key";

struct Context {
  std::shared_ptr<AccessTable> table;
  std::vector<std::string> keys;
};

const Context& context() {
  static const Context c = [] {
    Context c;
    auto table = build_access_table();
    if (!table) __builtin_trap();
    c.table = *table;
    for (const auto& [key, rules] : c.table->allow_map()) c.keys.push_back(key);
    c.keys.push_back(std::string(kChannelFetchKey));
    return c;
  }();
  return c;
}

class Checker : public Dispatcher {
 public:
  Checker(const AccessTable& table, std::string window, std::string key, const RequestOrigin& o)
      : table_(table), window_(std::move(window)), key_(std::move(key)), origin_(o) {}

  bool dispatched = false;
  bool by_app = false;

  bool app_command(AuthorisedRequest& request) override {
    dispatched = by_app = true;
    if (split_command_key(key_).is_family) __builtin_trap();
    if (request.command != key_) __builtin_trap();
    return false;
  }
  std::optional<bool> family_command(const std::string& family,
                                     AuthorisedRequest& request) override {
    dispatched = true;
    const CommandKey parts = split_command_key(key_);
    if (!parts.is_family || family != parts.family || request.command != parts.command) {
      __builtin_trap();
    }
    if (key_ != kChannelFetchKey) {
      // The table must hold the key, and a rule under it must match.
      if (!table_.allow_rules(key_) || !request.rules || request.rules->empty()) __builtin_trap();
      auto lock = table_.lock();
      if (!table_.match_rules(key_, window_, request.webview_label, origin_)) __builtin_trap();
    }
    return family == "window" ? std::optional<bool>(false) : std::nullopt;
  }
  std::string window_label_of(const std::string&) override { return window_; }

 private:
  const AccessTable& table_;
  std::string window_;
  std::string key_;
  const RequestOrigin& origin_;
};

const char* const kPages[] = {
    "https://localhost:8443/",
    "https://localhost:8443/a?b#c",
    "https://localhost:8444/",
    "http://localhost:8443/",
    "shell://localhost/",
    "https://example.com/",
    "myapp://x/",
    "data:text/html,x",
    "file:///tmp/x",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Context& c = context();
  FuzzedDataProvider in(data, size);

  std::string cmd;
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      cmd = c.keys[in.ConsumeIntegralInRange<size_t>(0, c.keys.size() - 1)];
      break;
    case 1:
      cmd = c.keys[in.ConsumeIntegralInRange<size_t>(0, c.keys.size() - 1)] +
            in.ConsumeRandomLengthString(16);
      break;
    default:
      cmd = in.ConsumeRandomLengthString(64);
  }
  const std::string window = in.ConsumeBool() ? "main" : in.ConsumeRandomLengthString(8);
  const std::string webview = in.ConsumeBool() ? "main" : in.ConsumeRandomLengthString(8);
  const bool right_key = in.ConsumeIntegralInRange<int>(0, 7) != 0;
  const bool shell_base = in.ConsumeBool();
  std::string page_text = in.ConsumeBool() ? kPages[in.ConsumeIntegralInRange<size_t>(0, 8)]
                                           : in.ConsumeRemainingBytesAsString();
  auto page = url::parse(page_text);
  if (!page) page = url::parse(kPages[0]);
  if (!page) __builtin_trap();

  Authoriser auth;
  auth.table = c.table;
  auth.invoke_key = kKey;
  auth.content_base_url = *url::parse(shell_base ? kBuiltinContentOrigin : builtin_base_url());
  auth.app_schemes = {"myapp"};

  const RequestOrigin origin = classify_origin(*page, auth.content_base_url, auth.app_schemes);
  Checker checker(*c.table, window, cmd, origin);

  BridgeRequest request;
  request.cmd = cmd;
  request.url = *page;
  request.invoke_key = right_key ? kKey : kKey + "x";
  bool answered = false;
  authorise_request(auth, checker, webview, std::move(request),
                    Responder([&](BridgeResponse) { answered = true; }));

  if (!right_key && (answered || checker.dispatched)) __builtin_trap();
  // Past the key check every request is answered here, except one that a
  // handler recognised (none does here) — so silence means a lost request.
  if (right_key && !answered) __builtin_trap();
  return 0;
}
