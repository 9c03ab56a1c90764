#include "bridge/app.h"

namespace tavorin::bridge {

App::App(std::shared_ptr<const config::ShellContext> context,
         std::unique_ptr<platform::Runtime> runtime, std::string invoke_key)
    : context_(std::move(context)), runtime_(std::move(runtime)), invoke_key_(std::move(invoke_key)) {}

App::~App() = default;

WorkerPool& App::pool() {
  std::call_once(pool_once_, [this] { pool_ = std::make_unique<WorkerPool>(); });
  return *pool_;
}

void App::register_family(CommandFamily family) {
  std::lock_guard lock(families_mutex_);
  families_.push_back(std::make_shared<CommandFamily>(std::move(family)));
}

Result<void> App::setup_families() {
  // Held for the whole pass: a family set up here may not register another.
  std::vector<std::shared_ptr<CommandFamily>> pending;
  {
    std::lock_guard lock(families_mutex_);
    for (auto& f : families_)
      if (!f->set_up) pending.push_back(f);
  }
  for (auto& f : pending) {
    f->set_up = true;
    if (!f->setup) continue;
    auto settings = context_->config.plugins.find(f->name);
    auto r = f->setup(*this, settings == context_->config.plugins.end() ? nlohmann::json(nullptr)
                                                                         : settings->second);
    if (!r) return fail("failed to initialize plugin `" + f->name + "`: " + r.error());
  }
  return {};
}

std::optional<bool> App::dispatch(const std::string& family, access::AuthorisedRequest& request) {
  std::shared_ptr<CommandFamily> found;
  {
    std::lock_guard lock(families_mutex_);
    for (auto& f : families_)
      if (f->name == family) {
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

void App::request_exit(int status) {
  runtime_->post([this, status] { runtime_->exit(status); });
}

}  // namespace tavorin::bridge
