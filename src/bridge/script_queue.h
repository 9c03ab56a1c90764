#pragma once
// How native code runs script in a web view: in call order, with the
// scripts of a burst evaluated together.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavorin::bridge {

class App;

// Scripts on their way to the web views, in order. A burst of answers (a
// page with many calls in flight) would otherwise cost an evaluation each,
// and the web process's fixed work for one evaluation is more than a small
// answer's own. A script for a quiet web view is evaluated at once and opens
// a batch; scripts for a web view with an open batch join it, and the main
// thread evaluates the batch once it has handled the engine's messages
// already waiting. A web view stays in batches while they hold more than
// one script.
class ScriptQueue {
 public:
  // `document`: evaluated only while the web view shows that document (0:
  // whatever it shows), judged on the main thread as the script goes.
  void run(App& app, const std::string& webview_label, std::string script, uint64_t document = 0);
  // Main thread: evaluates what waits for the web view and ends its batch.
  void flush(App& app, const std::string& webview_label);
  // Main thread, once the web view is gone: what waits for it is dropped.
  void drop_webview(const std::string& webview_label);
  // The web views with a batch waiting or a burst on record.
  size_t tracked();

 private:
  struct Script {
    std::string text;
    uint64_t document = 0;
  };
  struct Pending {
    bool open = false;
    bool hurried = false;
    std::chrono::steady_clock::time_point opened;
    std::vector<Script> scripts;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Pending> pending_;
};

// Any thread: evaluates script in the web view with that label, in the order
// of the calls: at once on the main thread when the web view is quiet, else
// once the main thread has handled the engine's messages already waiting,
// joined with the scripts that came meanwhile.
// A script that throws keeps none of the others from running. A web view
// that is gone by then is skipped.
void run_script(App& app, const std::string& webview_label, std::string script);
// The same for a script meant for one document of the web view: skipped
// when another has committed by the time it would be evaluated, so that a
// new page never gets what was written for the page before it.
void run_document_script(App& app, const std::string& webview_label, uint64_t document,
                         std::string script);

}  // namespace tavorin::bridge
