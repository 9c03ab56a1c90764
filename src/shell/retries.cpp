#include "shell/retries.h"

#include <array>

#include "support/url.h"

namespace tavorin::shell {

std::chrono::seconds retry_delay(size_t attempt) {
  static constexpr std::array<int, 5> kFirst{1, 2, 5, 10, 30};
  return std::chrono::seconds(attempt < kFirst.size() ? kFirst[attempt] : 60);
}

bool retries_by_itself(const platform::LoadFailure& failure, const std::string& base_url) {
  // A certificate that was refused stays refused: asking again would only
  // send the same handshake to whoever answered it.
  if (failure.kind == platform::LoadFailure::Kind::Tls) return false;
  // Sending a form again is the user's decision, never the shell's.
  if (failure.method != "GET") return false;
  auto failed = url::parse(failure.url);
  auto base = url::parse(base_url);
  return failed && base && failed->origin() == base->origin() && base->origin() != "null";
}

void Retries::failed(const platform::LoadFailure& failure, bool again) {
  in_flight_ = false;
  if (!again) {
    stop();
    return;
  }
  if (failed_url_ != failure.url) attempts_ = 0;
  failed_url_ = failure.url;
  schedule();
}

void Retries::schedule() {
  platform::Runtime& runtime = target_.runtime();
  if (timer_) runtime.cancel_timer(timer_);
  std::weak_ptr<Retries> weak = weak_from_this();
  timer_ = runtime.start_timer(retry_delay(attempts_), [weak] {
    if (auto self = weak.lock()) self->retry_due();
  });
}

void Retries::retry_due() {
  timer_ = 0;
  if (!failed_url_) return;
  // Nobody is looking: the next try waits until the window is back in
  // front of the user (its focus), which tries at once.
  platform::Window* w = target_.window();
  if (!w || !w->is_visible() || w->is_minimized()) return;
  ++attempts_;
  retry_now();
}

void Retries::retry_now() {
  if (!failed_url_ || in_flight_) return;
  platform::WebView* view = target_.webview();
  if (!view) return;
  if (timer_) {
    target_.runtime().cancel_timer(timer_);
    timer_ = 0;
  }
  in_flight_ = true;
  view->load(*failed_url_);
}

void Retries::stop() {
  failed_url_.reset();
  attempts_ = 0;
  in_flight_ = false;
  if (timer_) target_.runtime().cancel_timer(timer_);
  timer_ = 0;
}

void Retries::navigating(const std::string& url) {
  if (!failed_url_) return;
  // The user (or the page) went elsewhere: what failed is no longer wanted.
  // The shell's page links back by the URL as our parser writes it, which
  // the engine's own serialisation of it may spell otherwise.
  auto to = url::parse(url);
  auto failed = url::parse(*failed_url_);
  if (!to || !failed || to->href() != failed->href()) stop();
}

}  // namespace tavorin::shell
