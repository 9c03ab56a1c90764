#include "shell/main_window.h"

#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "bridge/webview_spec.h"
#include "bridge/window_events.h"
#include "config/shell_context.h"
#include "families/opener.h"
#include "shell/download_notice.h"
#include "shell/load_recovery.h"
#include "shell/permission_prompts.h"
#include "support/url.h"

namespace tavorin::shell {

MainWindowSpec main_window_spec() {
  MainWindowSpec spec;
  spec.url = config::build_settings().base_url;
  return spec;
}

bool is_handed_off_scheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

namespace {

// Each hand-off waits for its launcher (up to the opener's patience), off
// the loop: one after the other, on one thread that lives while there are
// any. A page that asks for windows in a loop, from any of its frames, would
// otherwise start a thread and a launcher for each request at once; past a
// few waiting, what it asks for is dropped, as a browser blocks a run of
// pop-ups.
class HandOffs {
 public:
  static constexpr size_t kMaxWaiting = 8;

  // False when as many are waiting already.
  static bool add(const std::shared_ptr<HandOffs>& self,
                  std::shared_ptr<const families::LinkOpener> opener, std::string target) {
    std::lock_guard lock(self->mutex_);
    if (self->waiting_.size() >= kMaxWaiting) return false;
    self->waiting_.push_back({std::move(opener), std::move(target)});
    if (!self->running_) {
      try {
        std::thread([self] { self->drain(); }).detach();
      } catch (const std::system_error&) {
        // No thread to be had now: this one is dropped, and the next asks again.
        self->waiting_.pop_back();
        return false;
      }
      self->running_ = true;
    }
    return true;
  }

 private:
  struct HandOff {
    std::shared_ptr<const families::LinkOpener> opener;
    std::string target;
  };
  void drain() {
    for (;;) {
      HandOff next;
      {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
          running_ = false;
          return;
        }
        next = std::move(waiting_.front());
        waiting_.pop_front();
      }
      (void)next.opener->open(next.target);  // ignored: the user sees nothing happen
    }
  }

  std::mutex mutex_;
  std::deque<HandOff> waiting_;
  bool running_ = false;
};

}  // namespace

bool hand_off_link(bridge::App& app, const std::string& url) {
  // The web view hands over its own serialisation; ours is the one the
  // launcher gets, scheme lowered and everything normalised as the URL
  // Standard says.
  auto parsed = url::parse(url);
  if (!parsed || !is_handed_off_scheme(parsed->scheme)) return false;
  return HandOffs::add(app.state().get_or_put<HandOffs>(),
                       app.state().get<families::LinkOpener>("LinkOpener"), parsed->href());
}

platform::NewWindowDecision handle_new_window(bridge::App& app, const std::string& url) {
  (void)hand_off_link(app, url);
  return platform::NewWindowDecision::Deny;
}

void show_storage_unavailable(bridge::App& app, const std::string& why) {
  auto ref = app.registry().window(main_window_spec().label);
  if (!ref || !ref->window) return;
  platform::WindowNotice notice;
  notice.kind = platform::WindowNotice::Kind::Warning;
  notice.message = app.context().identity.name +
                   " cannot keep this site's data, your sign-in among it, once it closes: " + why +
                   ".";
  notice.closable = true;
  ref->window->set_notice(platform::NoticePlace::Storage, std::move(notice));
}

LinkHandling link_handling(const std::string& url) {
  auto parsed = url::parse(url);
  if (!parsed) return LinkHandling::Engine;
  if (parsed->scheme == "mailto" || parsed->scheme == "tel") return LinkHandling::HandOff;
  if (parsed->scheme == "file") return LinkHandling::Refuse;
  return LinkHandling::Engine;
}

Result<void> create_main_window(bridge::App& app) {
  const MainWindowSpec spec = main_window_spec();
  auto base = url::parse(spec.url);
  if (!base) return fail(base.error());

  platform::WindowSpec window;
  window.label = spec.label;
  window.title = spec.title;
  window.inner_size = spec.inner_size;
  window.min_inner_size = spec.min_inner_size;
  window.max_inner_size = spec.max_inner_size;
  window.webview = bridge::prepare_webview(app, spec.label, spec.label);
  window.webview.url = base->href();
  window.webview.devtools = false;
  window.webview.zoom_hotkeys = false;
  window.webview.focused = true;
  window.webview.on_new_window = [&app](const std::string& u, const platform::WindowFeatures&) {
    return handle_new_window(app, u);
  };
  // Failed loads, a page that hangs and a web process that keeps ending.
  auto recovery = std::make_shared<LoadRecovery>(app, spec.label, base->href());
  recovery->attach(window.webview);
  app.state().put(recovery);
  // Mail and telephone links in the page itself go where new-window ones
  // go, and leave the page as it is: nothing else hears of them.
  window.webview.on_navigation =
      [&app, before = std::move(window.webview.on_navigation)](const std::string& u) {
        switch (link_handling(u)) {
          case LinkHandling::HandOff:
            (void)hand_off_link(app, u);
            return false;
          case LinkHandling::Refuse:
            return false;
          case LinkHandling::Engine:
            break;
        }
        return !before || before(u);
      };
  // Downloads: refused, and the user told.
  auto downloads = std::make_shared<DownloadNotice>(
      app, spec.label, [&app](const std::string& u) { (void)hand_off_link(app, u); });
  downloads->attach(window.webview);
  app.state().put(downloads);
  // Location, camera and the like: the user is asked, once a kind a run.
  auto prompts = std::make_shared<PermissionPrompts>(app, spec.label, base->href());
  prompts->attach(window.webview);
  app.state().put(prompts);

  auto created = app.runtime().create_window(std::move(window));
  if (!created) return fail(created.error());
  app.registry().add(std::move(*created));
  bridge::window_created(app, spec.label, spec.label);
  return {};
}

}  // namespace tavorin::shell
