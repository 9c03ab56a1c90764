#include "shell/permission_prompts.h"

#include <algorithm>
#include <utility>

#include "support/url.h"

namespace tavorin::shell {

namespace {

using Kind = platform::PermissionKind;

const char* what_of(Kind kind) {
  switch (kind) {
    case Kind::Location:
      return "know your location";
    case Kind::Camera:
      return "use your camera";
    case Kind::Microphone:
      return "use your microphone";
    case Kind::ScreenCapture:
      return "see your screen";
    case Kind::ClipboardRead:
      return "read your clipboard";
    case Kind::Notifications:
      return "show notifications";
  }
  return "use something of yours";
}

// The base URL's pages hold notifications from the start, yet the engine
// still passes their requestPermission() on, and refuses it outright
// without a user's gesture: asking for what is granted resolves "granted"
// in the page itself, as the Notifications API has it. What the engine is
// asked is then another origin's frame asking (or a page that undid this).
constexpr const char* kGrantedRequestScript = R"JS((() => {
  "use strict";
  const N = window.Notification;
  if (typeof N !== "function" || typeof N.requestPermission !== "function") return;
  const ask = N.requestPermission;
  Object.defineProperty(N, "requestPermission", {
    configurable: true, writable: true,
    value: function requestPermission(callback) {
      if (N.permission !== "granted") return Reflect.apply(ask, this, arguments);
      if (typeof callback === "function") setTimeout(() => callback("granted"), 0);
      return Promise.resolve("granted");
    },
  });
})();)JS";

}  // namespace

std::string permission_question(const std::string& site, const std::vector<Kind>& kinds) {
  std::vector<Kind> asked;
  for (Kind k : kinds)
    if (std::find(asked.begin(), asked.end(), k) == asked.end()) asked.push_back(k);
  std::string what;
  if (asked.size() == 2 && asked[0] == Kind::Camera && asked[1] == Kind::Microphone) {
    what = "use your camera and microphone";
  } else {
    for (size_t i = 0; i < asked.size(); ++i) {
      if (i > 0) what += i + 1 == asked.size() ? " and " : ", ";
      what += what_of(asked[i]);
    }
  }
  return site + " wants to " + what + ".";
}

PermissionPrompts::PermissionPrompts(bridge::App& app, std::string window_label,
                                     std::string base_url)
    : app_(app), label_(std::move(window_label)) {
  if (auto base = url::parse(base_url); base && base->origin() != "null") {
    origin_ = base->origin();
    site_ = base->host_with_port();
  }
}

void PermissionPrompts::attach(platform::WebViewSpec& spec) {
  spec.user_scripts.push_back(kGrantedRequestScript);
  std::weak_ptr<PermissionPrompts> weak = weak_from_this();
  spec.on_permission = [weak](const platform::PermissionRequest& request,
                              std::function<void(bool)> answer) {
    if (auto self = weak.lock())
      self->request(request, std::move(answer));
    else
      answer(false);
  };
  spec.on_page_load = [weak, before = std::move(spec.on_page_load)](const std::string& url) {
    if (before) before(url);
    if (auto self = weak.lock()) self->page_loaded();
  };
}

bool PermissionPrompts::asking_about(Kind kind) const {
  for (const Prompt& p : prompts_)
    if (std::find(p.kinds.begin(), p.kinds.end(), kind) != p.kinds.end()) return true;
  return false;
}

void PermissionPrompts::request(const platform::PermissionRequest& request,
                                std::function<void(bool)> answer) {
  if (origin_.empty() || request.origin != origin_ || request.kinds.empty()) return answer(false);
  // Where a frame of another origin may be the one that asks, the answer
  // would be its: refused without asking.
  for (const std::string& frame : request.frame_origins)
    if (frame != origin_) return answer(false);
  Prompt prompt;
  for (Kind kind : request.kinds) {
    // The base URL's pages were given notifications at start-up.
    if (kind == Kind::Notifications) continue;
    if (auto known = answers_.find(kind); known != answers_.end()) {
      if (!known->second) return answer(false);
      continue;
    }
    // One question a kind at a time: a page that asks again while the user
    // has not answered yet is refused, so asking never piles up.
    if (asking_about(kind)) return answer(false);
    if (std::find(prompt.kinds.begin(), prompt.kinds.end(), kind) == prompt.kinds.end())
      prompt.kinds.push_back(kind);
  }
  if (prompt.kinds.empty()) return answer(true);
  prompt.answer = std::move(answer);
  prompts_.push_back(std::move(prompt));
  if (prompts_.size() == 1) show_next();
}

platform::Window* PermissionPrompts::window() const {
  auto ref = app_.registry().webview(label_);
  return ref ? ref->window->window.get() : nullptr;
}

void PermissionPrompts::show_next() {
  platform::Window* w = window();
  if (prompts_.empty() || !w) {
    if (w) w->set_notice(platform::NoticePlace::Permission, std::nullopt);
    return;
  }
  platform::WindowNotice notice;
  notice.message = permission_question(site_, prompts_.front().kinds);
  notice.buttons = {kAllowButton, kDenyButton};
  std::weak_ptr<PermissionPrompts> weak = weak_from_this();
  notice.on_button = [weak](size_t button) {
    auto self = weak.lock();
    if (!self) return;
    const bool allow = button == 0;
    if (allow && self->app_.runtime().now() - self->shown_at_ < kAllowDelay) return;
    self->answered(allow);
  };
  notice.closable = true;  // closing counts as Deny
  notice.on_closed = [weak] {
    if (auto self = weak.lock()) self->answered(false);
  };
  shown_at_ = app_.runtime().now();
  w->set_notice(platform::NoticePlace::Permission, std::move(notice));
}

void PermissionPrompts::answered(bool allow) {
  if (prompts_.empty()) return;
  Prompt prompt = std::move(prompts_.front());
  prompts_.pop_front();
  for (Kind kind : prompt.kinds) answers_[kind] = allow;
  prompt.answer(allow);
  show_next();
}

void PermissionPrompts::page_loaded() {
  // The document that asked is gone: its questions go unanswered, and the
  // next page asks for itself. What the user answered stays for the run.
  if (prompts_.empty()) return;
  std::deque<Prompt> dropped = std::move(prompts_);
  prompts_.clear();
  show_next();
  for (Prompt& p : dropped) p.answer(false);
}

}  // namespace tavorin::shell
