#pragma once
// The scripts a page ran: what the web view evaluated, with each joined batch
// of the bridge's script queue opened into the scripts it holds, in order.

#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/headless.h"

namespace tavorin::testing {

inline std::vector<std::string> scripts_run(const platform::HeadlessWebView& web) {
  static constexpr std::string_view kOpen = "(function () { let failure; try { ";
  static constexpr std::string_view kNext = "\n} catch (e) { failure = failure || [e]; } try { ";
  static constexpr std::string_view kClose =
      "\n} catch (e) { failure = failure || [e]; } if (failure) throw failure[0]; })();";
  std::vector<std::string> out;
  for (const std::string& evaluated : web.evaluated_scripts()) {
    std::string_view text = evaluated;
    if (!text.starts_with(kOpen) || !text.ends_with(kClose)) {
      out.push_back(evaluated);
      continue;
    }
    text = text.substr(kOpen.size(), text.size() - kOpen.size() - kClose.size());
    for (size_t next; (next = text.find(kNext)) != std::string_view::npos;) {
      out.emplace_back(text.substr(0, next));
      text.remove_prefix(next + kNext.size());
    }
    out.emplace_back(text);
  }
  return out;
}

}  // namespace tavorin::testing
