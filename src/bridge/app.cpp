#include "bridge/app.h"

namespace tavorin::bridge {

App::App(std::shared_ptr<const config::ShellContext> context,
         std::unique_ptr<platform::Runtime> runtime, std::string invoke_key)
    : context_(std::move(context)),
      runtime_(std::move(runtime)),
      invoke_key_(std::move(invoke_key)) {}

// Members go in reverse order of declaration: pool_ before families_ and state_, and runtime_
// after all of these.
App::~App() = default;

WorkerPool& App::pool() {
  // Concurrent first callers wait for a single construction; if it throws, the next caller tries
  // again.
  std::call_once(pool_once_, [this] { pool_ = std::make_unique<WorkerPool>(); });
  return *pool_;
}

void App::register_family(CommandFamily family) {
  std::lock_guard lock(families_mutex_);
  families_.push_back(std::make_shared<CommandFamily>(std::move(family)));
}

// A family's setup runs at most once, with its entry of the per-family
// settings (null when there is none).
Result<void> App::run_setup(CommandFamily& f) {
  if (f.set_up) return {};
  // Set before the hook runs, so a failed setup is not retried and a setup that calls
  // setup_families does not enter itself again.
  f.set_up = true;
  if (!f.setup) return {};
  auto settings = context_->config.plugins.find(f.name);
  auto r = f.setup(*this, settings == context_->config.plugins.end() ? nlohmann::json(nullptr)
                                                                     : settings->second);
  if (!r) return fail("failed to initialize plugin `" + f.name + "`: " + r.error());
  return {};
}

Result<void> App::register_and_setup(CommandFamily family) {
  // The family is not in the store during its own setup, and a failure leaves it out. The set_up
  // flag moves along with it, so setup_families later skips it.
  if (auto r = run_setup(family); !r) return r;
  register_family(std::move(family));
  return {};
}

Result<void> App::setup_families() {
  // Gathered under the lock, set up without it: a setup may look families up.
  std::vector<std::shared_ptr<CommandFamily>> pending;
  {
    std::lock_guard lock(families_mutex_);
    for (auto& f : families_)
      if (!f->set_up) pending.push_back(f);
  }
  // The first failure ends the loop; families after it keep set_up false and are picked up by
  // another call.
  for (auto& f : pending)
    if (auto r = run_setup(*f); !r) return r;
  return {};
}

std::optional<bool> App::dispatch(const std::string& family, access::AuthorisedRequest& request) {
  std::shared_ptr<CommandFamily> found;
  {
    std::lock_guard lock(families_mutex_);
    for (auto& f : families_)
      if (f->name == family) {
        // The shared pointer keeps the family alive while its handler runs unlocked. Of two
        // families with one name, the earlier registered answers.
        found = f;
        break;
      }
  }
  if (!found) return std::nullopt;
  if (!found->handler) return false;
  return found->handler(*this, request);
}

std::vector<std::string> App::family_scripts() const {
  std::lock_guard lock(families_mutex_);
  std::vector<std::string> scripts;
  for (auto& f : families_)
    if (f->page_script) scripts.push_back(*f->page_script);
  return scripts;
}

std::vector<std::string> App::family_names() const {
  std::lock_guard lock(families_mutex_);
  std::vector<std::string> names;
  for (auto& f : families_) names.push_back(f->name);
  return names;
}

std::vector<std::shared_ptr<CommandFamily>> App::families() const {
  std::lock_guard lock(families_mutex_);
  return families_;
}

// The hooks run without the store's lock: a hook may look families up.
bool App::allows_navigation(const std::string& url) {
  for (const auto& f : families())
    if (f->on_navigation && !f->on_navigation(*this, url)) return false;
  return true;
}

void App::page_loaded(const std::string& webview_label, std::string_view url) {
  documents_.commit(webview_label, url);
  for (const auto& f : families())
    if (f->on_page_load) f->on_page_load(*this, webview_label);
}

void App::dispatch_event(const RunEvent& event) {
  for (const auto& f : families())
    if (f->on_event) f->on_event(*this, event);
}

void App::request_exit(int status) {
  // The lambda captures this, so the App must still exist when the posted task runs.
  runtime_->post([this, status] { runtime_->exit(status); });
}

}  // namespace tavorin::bridge
