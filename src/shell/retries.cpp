#include "shell/retries.h"

#include <algorithm>
#include <array>
#include <limits>

#include "support/random.h"
#include "support/url.h"

namespace tavorin::shell {

using std::chrono::milliseconds;

milliseconds retry_wait(size_t attempt) {
  static constexpr std::array<int, 5> kFirst{1, 2, 5, 10, 30};
  if (attempt < kFirst.size()) return std::chrono::seconds(kFirst[attempt]);
  milliseconds wait = std::chrono::seconds(kFirst.back());
  for (size_t i = kFirst.size(); i <= attempt && wait < kLongestRetryWait; ++i) wait *= 2;
  return std::min<milliseconds>(wait, kLongestRetryWait);
}

milliseconds retry_delay(size_t attempt, double spread) {
  spread = std::clamp(spread, -1.0, 1.0);
  const double wait = double(retry_wait(attempt).count());
  return milliseconds(int64_t(wait * (1 + kRetrySpread * spread)));
}

double random_spread() {
  auto r = random_u32();
  // Without the random source every client waits the plain time.
  if (!r) return 0;
  return double(*r) / std::numeric_limits<uint32_t>::max() * 2 - 1;
}

bool retries_by_itself(const platform::LoadFailure& failure, const std::string& base_url) {
  // A certificate that was refused stays refused: asking again would only
  // send the same handshake to whoever answered it.
  if (failure.kind == platform::LoadFailure::Kind::Tls) return false;
  // Sending a form again is the user's decision, never the shell's; a load
  // whose method is not known counts as a form.
  if (failure.method != "GET") return false;
  auto failed = url::parse(failure.url);
  auto base = url::parse(base_url);
  return failed && base && failed->origin() == base->origin() && base->origin() != "null";
}

void Retries::failed(const platform::LoadFailure& failure, bool again) {
  in_flight_ = false;
  superseded_ = 0;
  if (!again) {
    stop();
    return;
  }
  if (failed_url_ != failure.url) attempts_ = 0;
  failed_url_ = failure.url;
  schedule(retry_delay(attempts_, spread_()));
}

void Retries::load_ended() {
  if (!in_flight_) return;
  // The load a newer one of what failed replaced: that one is still on.
  if (superseded_ > 0) {
    --superseded_;
    return;
  }
  in_flight_ = false;
  // The retry neither failed nor brought the page (the server answered it
  // with a download, say): what failed is still wanted.
  if (failed_url_) schedule(retry_delay(attempts_, spread_()));
}

void Retries::reloading() {
  if (!failed_url_) return;
  // The reload asks for what failed: it is the retry in flight, and its end
  // schedules the next.
  in_flight_ = true;
  own_load_coming_ = true;
  cancel_timer();
}

void Retries::cancel_timer() {
  if (timer_) target_.runtime().cancel_timer(timer_);
  timer_ = 0;
}

void Retries::schedule(milliseconds delay) {
  cancel_timer();
  platform::Runtime& runtime = target_.runtime();
  std::weak_ptr<Retries> weak = weak_from_this();
  timer_ = runtime.start_timer(delay, [weak] {
    if (auto self = weak.lock()) self->retry_due();
  });
}

void Retries::retry_due() {
  timer_ = 0;
  if (!failed_url_ || in_flight_) return;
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
  cancel_timer();
  in_flight_ = true;
  own_load_coming_ = true;
  view->load(*failed_url_);
}

void Retries::prompted() {
  if (!failed_url_ || in_flight_) return;
  const auto now = target_.runtime().now();
  if (last_prompted_ && now - *last_prompted_ < kPromptedRetryGap) {
    // Too soon after the last one. A retry that waits for the user (its
    // time came while the window was hidden) comes when the gap is over.
    if (!timer_)
      schedule(
          std::chrono::duration_cast<milliseconds>(kPromptedRetryGap - (now - *last_prompted_)));
    return;
  }
  last_prompted_ = now;
  retry_now();
}

void Retries::stop() {
  failed_url_.reset();
  attempts_ = 0;
  in_flight_ = false;
  own_load_coming_ = false;
  superseded_ = 0;
  cancel_timer();
}

bool Retries::is_failed_url(const std::string& url) const {
  // The shell's page links back by the URL as our parser writes it, which
  // the engine's own serialisation of it may spell otherwise.
  auto to = url::parse(url);
  auto failed = url::parse(*failed_url_);
  return to && failed && to->href() == failed->href();
}

void Retries::navigating(const std::string& url, bool allowed) {
  if (!failed_url_) return;
  // The user (or the page) went elsewhere: what failed is no longer wanted.
  // A policy that refuses what failed refuses every retry of it too; one
  // that refuses another URL leaves the user where they were.
  const bool again = is_failed_url(url);
  if (allowed != again) {
    stop();
    return;
  }
  // What failed, asked for once more (the shell's page's link, a reload):
  // the try in flight, whoever made it. A retry started on top of it would
  // cancel it, and the end of the cancelled one would be taken for the
  // retry's; so would the end of a retry this one cancels.
  if (!allowed) return;
  if (own_load_coming_) {
    own_load_coming_ = false;  // the retry's or the reload's own
  } else if (in_flight_) {
    ++superseded_;
  } else {
    in_flight_ = true;
    cancel_timer();
  }
}

}  // namespace tavorin::shell
