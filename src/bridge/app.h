#pragma once
// The assembled application as the bridge and the command families see it.
// The shell builds it and owns it for the life of the process.

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/request.h"
#include "bridge/documents.h"
#include "bridge/events.h"
#include "bridge/registry.h"
#include "bridge/resources.h"
#include "bridge/script_queue.h"
#include "bridge/worker_pool.h"
#include "config/shell_context.h"
#include "platform/platform.h"
#include "support/result.h"
#include "support/state_store.h"

namespace tavorin::bridge {

class App;

// What the event loop tells the families through their event hook.
struct RunEvent {
  enum class Kind {
    Ready,   // launching has finished and the setup hook has run
    Exit,    // the loop is ending
    Window,  // a built-in window or web view event (name), for the label
  };
  Kind kind = Kind::Ready;
  std::string name;   // Window: the event's name, such as "shell://resize"
  std::string label;  // Window: the window's or web view's label
};

// A named family of native commands ("plugin:<name>|<command>").
struct CommandFamily {
  std::string name;
  // Answers whether it recognised the command; when it did, it answers the
  // request through the responder itself, at once or later, and may move the
  // request away (the caller reads it only after a false).
  std::function<bool(App&, access::AuthorisedRequest&)> handler;
  std::optional<std::string> page_script;  // injected into every page
  std::function<Result<void>(App&, const nlohmann::json& settings)> setup;
  std::function<bool(App&, const std::string& url)> on_navigation;  // null: allow
  std::function<void(App&, const std::string& webview_label)> on_page_load;
  std::function<void(App&, const RunEvent&)> on_event;
  bool set_up = false;
};

class App {
 public:
  App(std::shared_ptr<const config::ShellContext> context,
      std::unique_ptr<platform::Runtime> runtime, std::string invoke_key);
  ~App();

  const config::ShellContext& context() const { return *context_; }
  platform::Runtime& runtime() { return *runtime_; }
  StateStore& state() { return state_; }
  Registry& registry() { return registry_; }
  ResourceTables& resources() { return resources_; }
  EventRegistry& events() { return events_; }
  Documents& documents() { return documents_; }
  ScriptQueue& scripts() { return scripts_; }
  const std::string& invoke_key() const { return invoke_key_; }

  // The pool for asynchronous commands, created on first use.
  WorkerPool& pool();
  // Runs task on the pool.
  void spawn(std::function<void()> task) { pool().spawn(std::move(task)); }

  // The family store, in registration order. register_family only stores;
  // register_and_setup runs the family's setup first, as the built-in
  // families are registered.
  void register_family(CommandFamily family);
  Result<void> register_and_setup(CommandFamily family);
  // Runs the setup of every family not yet set up, in store order.
  Result<void> setup_families();
  // Looks the family up by exact name and runs its handler; nullopt when no
  // family has that name, else whether it recognised the command.
  std::optional<bool> dispatch(const std::string& family, access::AuthorisedRequest& request);
  // The page scripts of the registered families, in registration order.
  std::vector<std::string> family_scripts() const;
  std::vector<std::string> family_names() const;

  // The families' hooks, in store order. A navigation goes ahead unless a
  // family refuses it; a page load is a new document committed in that web
  // view at `url`, numbered before the families hear of it.
  bool allows_navigation(const std::string& url);
  void page_loaded(const std::string& webview_label, std::string_view url);
  void dispatch_event(const RunEvent& event);

  // Any thread: ends the event loop with that status, through the proxy.
  void request_exit(int status);

  // The custom schemes that the application itself registered (none here);
  // "ipc" and "shell" are not among them.
  const std::vector<std::string>& app_schemes() const { return app_schemes_; }

 private:
  Result<void> run_setup(CommandFamily& family);
  std::vector<std::shared_ptr<CommandFamily>> families() const;
  std::shared_ptr<const config::ShellContext> context_;
  std::unique_ptr<platform::Runtime> runtime_;
  std::string invoke_key_;
  Registry registry_;
  ResourceTables resources_;
  EventRegistry events_;
  Documents documents_;
  ScriptQueue scripts_;
  // Declared after the registry so that it goes first: state such as a page
  // channel may still speak to a web view while it is released.
  StateStore state_;
  mutable std::mutex families_mutex_;
  std::vector<std::shared_ptr<CommandFamily>> families_;
  std::once_flag pool_once_;
  std::unique_ptr<WorkerPool> pool_;
  std::vector<std::string> app_schemes_;
};

}  // namespace tavorin::bridge
