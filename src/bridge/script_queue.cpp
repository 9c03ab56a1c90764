#include "bridge/script_queue.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bridge/app.h"
#include "bridge/transport.h"

namespace tavorin::bridge {

namespace {

constexpr size_t kMaxBatched = 64 * 1024;
// A batch is sent on its way sooner than the loop would when it holds this
// many scripts or is this old.
constexpr size_t kMaxWaiting = 256;
constexpr auto kMaxWait = std::chrono::milliseconds(4);
constexpr size_t kMaxBatch = 1024 * 1024;

// A script goes on its own when a fault in it could stop the batch's others
// from being read: a large one, and one that may spell a key "__proto__",
// plainly or with \u escapes (two such keys make an object literal a syntax
// error, where JSON allows them). The rest each run in a try block; the
// first failure is thrown again at the end, as a lone script's would be.
bool alone(const std::string& script) {
  return script.size() > kMaxBatched || script.find("__proto__") != std::string::npos ||
         script.find("\\u") != std::string::npos;
}

std::string joined(const std::vector<const std::string*>& scripts, size_t size) {
  static constexpr std::string_view kOpen = "(function () { let failure; ";
  static constexpr std::string_view kTry = "try { ";
  static constexpr std::string_view kCatch = "\n} catch (e) { failure = failure || [e]; } ";
  static constexpr std::string_view kClose = "if (failure) throw failure[0]; })();";
  std::string text;
  text.reserve(kOpen.size() + size + scripts.size() * (kTry.size() + kCatch.size()) +
               kClose.size());
  text += kOpen;
  for (const std::string* script : scripts) {
    text += kTry;
    text += *script;
    text += kCatch;
  }
  text += kClose;
  return text;
}

}  // namespace

void ScriptQueue::run(App& app, const std::string& label, std::string script, uint64_t document) {
  const bool on_main = app.runtime().is_main_thread();
  const auto now = std::chrono::steady_clock::now();
  bool at_once = false, open = false, hurry = false;
  {
    std::lock_guard lock(mutex_);
    auto [it, quiet] = pending_.try_emplace(label);
    Pending& pending = it->second;
    // A web view with no recent burst gets its script at once: a page that
    // waits for each answer before the next call would wait a loop turn
    // longer for every one. What follows before the loop turns still joins
    // a batch.
    if (quiet && on_main)
      at_once = true;
    else
      pending.scripts.push_back({std::move(script), document});
    if (!pending.open) {
      pending.open = open = true;
      pending.opened = now;
    } else if (!pending.hurried &&
               (pending.scripts.size() >= kMaxWaiting || now - pending.opened >= kMaxWait)) {
      // Messages that keep coming would keep the batch waiting.
      pending.hurried = hurry = true;
    }
  }
  if (at_once && (document == 0 || app.documents().current(label) == document))
    if (auto ref = app.registry().webview(label)) ref->webview().evaluate_script(script);
  const auto flush = [&app, label] { app.scripts().flush(app, label); };
  if (open) app.runtime().post_after_messages(flush);
  if (hurry) app.runtime().post(flush);
}

void ScriptQueue::flush(App& app, const std::string& label) {
  std::vector<Script> scripts;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(label);
    if (it == pending_.end()) return;
    scripts.swap(it->second.scripts);
    // A batch of more than one is a burst: the web view's next script waits
    // for a batch of its own. So does a web view whose batch another flush
    // took already. Otherwise the web view is quiet again.
    if (scripts.size() > 1 || (scripts.empty() && !it->second.open)) {
      it->second.open = it->second.hurried = false;
    } else {
      pending_.erase(it);
    }
  }
  auto ref = app.registry().webview(label);
  if (!ref) {
    // Nothing for a web view that is gone can run, and an entry kept for
    // its bursts would otherwise stay for good.
    drop_webview(label);
    return;
  }
  if (scripts.empty()) return;
  // Commits happen on this thread too: the document shown now is the one
  // each script meets.
  std::optional<uint64_t> shown;
  platform::WebView& view = ref->webview();
  std::vector<const std::string*> group;
  size_t group_size = 0;
  const auto end_group = [&] {
    if (group.size() == 1) view.evaluate_script(*group[0]);
    if (group.size() > 1) view.evaluate_script(joined(group, group_size));
    group.clear();
    group_size = 0;
  };
  for (const auto& [script, document] : scripts) {
    if (document != 0) {
      if (!shown) shown = app.documents().current(label);
      if (*shown != document) continue;
    }
    if (alone(script)) {
      end_group();
      view.evaluate_script(script);
      continue;
    }
    if (group_size + script.size() > kMaxBatch) end_group();
    group.push_back(&script);
    group_size += script.size();
  }
  end_group();
}

void ScriptQueue::drop_webview(const std::string& label) {
  std::lock_guard lock(mutex_);
  pending_.erase(label);
}

size_t ScriptQueue::tracked() {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void run_script(App& app, const std::string& webview_label, std::string script) {
  app.scripts().run(app, webview_label, std::move(script));
}

void run_document_script(App& app, const std::string& webview_label, uint64_t document,
                         std::string script) {
  app.scripts().run(app, webview_label, std::move(script), document);
}

}  // namespace tavorin::bridge
