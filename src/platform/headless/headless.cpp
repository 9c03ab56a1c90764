/*
 * Keeps windows, web views, timers and a task loop entirely in memory, so an application can run
 * with no display and its caller can play the user, the page and the engine. Window setters change
 * fields and those that affect size, position, focus or theme then go through settle_all, which
 * offers the new state to the event callbacks. Input such as a close request or a button press
 * becomes a task in the runtime's queue. Tasks run on the thread that calls run, run_until or
 * run_until_idle, with the mutex released, so they may post more. Time for timers moves only
 * through advance.
 */
#include "platform/headless/headless.h"

#include <algorithm>
#include <cmath>

namespace tavorin::platform::headless {

// ---- Scheme replies ----

bool PendingSchemeResponse::finished() const {
  // The same mutex guards the writes in HeadlessSchemeReply, so one thread can look here while
  // another is giving the answer.
  std::lock_guard lock(mutex_);
  return response_.has_value();
}
std::optional<SchemeResponse> PendingSchemeResponse::response() const {
  std::lock_guard lock(mutex_);
  return response_;
}
int PendingSchemeResponse::finish_calls() const {
  std::lock_guard lock(mutex_);
  return finish_calls_;
}
// True once the reply object is gone without a single finish call. A request that found no handler
// never had a reply object, so it is neither finished nor dropped.
bool PendingSchemeResponse::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

// The answering end of a scheme request. It shares the state with the PendingSchemeResponse its
// requester holds, so either end may go first.
class HeadlessSchemeReply final : public SchemeReply {
 public:
  explicit HeadlessSchemeReply(std::shared_ptr<PendingSchemeResponse> state)
      : state_(std::move(state)) {}
  ~HeadlessSchemeReply() override {
    std::lock_guard lock(state_->mutex_);
    if (state_->finish_calls_ == 0) state_->dropped_ = true;
  }
  void finish(SchemeResponse response) override {
    // Later calls still raise the count: finish(a) then finish(b) leaves finish_calls at 2 and the
    // response at a.
    std::lock_guard lock(state_->mutex_);
    // Only the first answer counts, as a page's request settles once.
    if (state_->finish_calls_++ == 0) state_->response_ = std::move(response);
  }

 private:
  std::shared_ptr<PendingSchemeResponse> state_;
};

// ---- Web view ----

HeadlessWebView::HeadlessWebView(HeadlessRuntime& runtime, HeadlessWindow& window, WebViewSpec spec)
    : runtime_(runtime), window_(window), spec_(std::move(spec)), url_(spec_.url) {}

void HeadlessWebView::evaluate_script(const std::string& script) { scripts_.push_back(script); }

bool HeadlessWebView::navigate(const std::string& url) {
  // A refusal leaves url_ and own_shown_ as they were and reports no page load. Without a callback
  // every navigation goes ahead.
  if (spec_.on_navigation && !spec_.on_navigation(url)) return false;
  commit(url, url);
  return true;
}

// Takes two addresses because an own page is loaded under own_mark_'s base URL but reported under
// the URL it stands for. The first decides own_shown_, the second becomes url_. Both are set
// before on_page_load, so the callback sees the new state.
void HeadlessWebView::commit(const std::string& document_url, const std::string& url) {
  url_ = url;
  own_shown_ = own_mark_.marks(document_url);
  if (spec_.on_page_load) spec_.on_page_load(url);
}

// Shows the own page that hold_own_ kept back; false if none is waiting.
bool HeadlessWebView::commit_own_page() {
  if (!held_own_) return false;
  // The URL is taken out before the commit, since on_page_load may ask for another own page, and a
  // reset afterwards would wipe that one.
  std::string url = std::move(*held_own_);
  held_own_.reset();
  commit(own_mark_.base_url(), url);
  runtime_.run_until_idle();
  return true;
}

bool HeadlessWebView::fail_main_load(LoadFailure::Kind kind, const std::string& url) {
  LoadFailure failure;
  failure.kind = kind;
  failure.url = url;
  failure.method = main_request_.method_of(url);
  failure.network_available = runtime_.network_available();
  return fail_load(failure);
}

void HeadlessWebView::drop_load(const std::string& url) {
  // The callback is copied out of spec_ first, so the callable being run stays alive even if spec_
  // changes during the call. The other callbacks copied this way follow the same rule.
  if (auto dropped = spec_.on_load_dropped) dropped(url);
  runtime_.run_until_idle();
}

// Lets the most recent entry of loads_ arrive as a navigation. The entry stays in the list, so a
// second call navigates to it again. False means there was no load or on_navigation refused it.
bool HeadlessWebView::finish_load() {
  if (loads_.empty()) return false;
  return navigate(loads_.back());
}

void HeadlessWebView::show_own_page(const std::string& html, const std::string& url) {
  // Recorded even when the page is held back, so own_pages_ lists what was asked for, not what was
  // shown.
  own_pages_.push_back({html, url});
  if (hold_own_) {
    held_own_ = url;  // a later request takes the place of one not yet shown
    return;
  }
  commit(own_mark_.base_url(), url);
}

void HeadlessWebView::end_web_process(bool by_request) {
  if (by_request) ++terminations_;
  // The old page is forgotten before the callback runs, so an own page that the callback shows or
  // holds is not wiped here.
  own_shown_ = false;
  held_own_.reset();
  // With no callback, an unrequested end falls back to a reload, while a requested one leaves the
  // view as it is.
  if (auto ended = spec_.on_process_ended) {
    ended(by_request);
  } else if (!by_request) {
    reload();
  }
  runtime_.run_until_idle();
}

bool HeadlessWebView::fail_load(const LoadFailure& failure) {
  auto handler = spec_.on_load_failed;
  // The callback's answer is what the caller gets back; no callback counts as not shown.
  const bool shown = handler && handler(failure);
  runtime_.run_until_idle();
  return shown;
}

void HeadlessWebView::set_responsive(bool responsive) {
  if (auto changed = spec_.on_responsive_changed) changed(responsive);
  runtime_.run_until_idle();
}

void HeadlessWebView::refuse_download(const RefusedDownload& download) {
  if (auto refused = spec_.on_download_refused) refused(download);
  runtime_.run_until_idle();
}

PhysicalSize HeadlessWebView::size() const { return window_.inner_size(); }

Result<void> HeadlessWebView::print() {
  ++prints_;
  return {};
}

Result<void> HeadlessWebView::set_zoom(double level) {
  // Written as a negated comparison so that NaN is refused too; level <= 0 would let it through.
  if (!(level > 0)) return fail("invalid zoom level");
  zoom_ = level;
  return {};
}

Result<void> HeadlessWebView::set_focus() { return window_.set_focus(); }

Result<void> HeadlessWebView::set_visible(bool visible) {
  visible_ = visible;
  return {};
}

Result<void> HeadlessWebView::set_background_color(std::optional<uint32_t> rgba) {
  background_ = rgba;
  return {};
}

Result<void> HeadlessWebView::clear_browsing_data() {
  ++clears_;
  return {};
}

// Hands the request to the first entry of that name with a callable handler and returns at once,
// without running the queue. The handler may keep the reply and answer later, so the state can
// still be empty here.
std::shared_ptr<PendingSchemeResponse> HeadlessWebView::start_scheme_request(
    const std::string& scheme, SchemeRequest request) {
  auto state = std::make_shared<PendingSchemeResponse>();
  // A body of exactly kMaxRequestBody bytes passes whole; one byte more and the handler gets an
  // empty body with the flag set.
  if (request.body.size() > kMaxRequestBody) {  // as the real web view layer bounds it
    request.body = {};
    request.body_too_large = true;
  }
  for (auto& [name, handler] : spec_.schemes) {
    if (name != scheme || !handler) continue;
    SchemeHandler copy = handler;
    copy(std::move(request), std::make_unique<HeadlessSchemeReply>(state));
    // The loop must end here, as the request has been moved into the handler.
    return state;
  }
  return state;
}

std::optional<SchemeResponse> HeadlessWebView::send_scheme_request(const std::string& scheme,
                                                                   SchemeRequest request) {
  auto state = start_scheme_request(scheme, std::move(request));
  runtime_.run_until_idle();
  // Empty if the answer has not come by the time the queue runs dry; this does not wait for work
  // on other threads.
  return state->response();
}

void HeadlessWebView::post_message(const std::string& body, const std::string& frame_url) {
  ScriptMessage message;
  // An empty frame_url stands for the page now shown.
  message.frame_url = frame_url.empty() ? url_ : frame_url;
  if (body.size() > kMaxRequestBody)  // as the real web view layer bounds it
    message.body_too_large = true;
  else
    message.body = body;
  auto handler = spec_.on_message;
  if (handler) handler(std::move(message));
  runtime_.run_until_idle();
}

NewWindowDecision HeadlessWebView::request_new_window(const std::string& url,
                                                      const WindowFeatures& features) {
  auto handler = spec_.on_new_window;
  return handler ? handler(url, features) : NewWindowDecision::Deny;
}

namespace {

// As the engine's request object: the first answer counts, and one never
// given is a denial once nothing holds it.
class RecordedAnswer {
 public:
  explicit RecordedAnswer(std::shared_ptr<std::optional<bool>> out) : out_(std::move(out)) {}
  ~RecordedAnswer() { give(false); }
  // A copy going out of scope would record a denial while the original was still waiting for its
  // answer, so copying is ruled out.
  RecordedAnswer(const RecordedAnswer&) = delete;
  RecordedAnswer& operator=(const RecordedAnswer&) = delete;
  void give(bool allow) {
    // This tests whether an answer exists, not its value, so a recorded false also blocks a later
    // true.
    if (!*out_) *out_ = allow;
  }

 private:
  std::shared_ptr<std::optional<bool>> out_;
};

}  // namespace

std::shared_ptr<std::optional<bool>> HeadlessWebView::request_permission(
    PermissionRequest request) {
  auto out = std::make_shared<std::optional<bool>>();
  // Copies of the callback share this object, and its destructor denies. With no handler, or one
  // that lets the callback go, the result already holds false on return; if the callback is kept,
  // the result stays empty until it is called.
  auto pending = std::make_shared<RecordedAnswer>(out);
  if (auto handler = spec_.on_permission)
    handler(request, [pending](bool allow) { pending->give(allow); });
  return out;
}

// ---- Window ----

HeadlessWindow::HeadlessWindow(HeadlessRuntime& runtime, WindowSpec spec)
    : runtime_(runtime),
      label_(spec.label),
      title_(spec.title),
      min_size_(spec.min_inner_size),
      max_size_(spec.max_inner_size),
      focused_(spec.visible && spec.focused),
      resizable_(spec.resizable),
      visible_(spec.visible) {
  // Relies on the limits having been set in the initialiser list above.
  size_ = clamp(spec.inner_size);
  const Monitor& m = runtime_.monitor_;
  double s = m.scale_factor > 0 ? m.scale_factor : 1;
  if (spec.center) {
    // Positions are kept in logical units, so the work area is divided by the scale first. A
    // 1920x1080 area at the origin with scale 2 is 960x540, which puts an 800x500 window at (80,
    // 20).
    position_ = {m.work_area_position.x / s + (m.work_area_size.width / s - size_.width) / 2,
                 m.work_area_position.y / s + (m.work_area_size.height / s - size_.height) / 2};
  }
  web_ = std::make_unique<HeadlessWebView>(runtime, *this, std::move(spec.webview));
  // Creating a window reports nothing: its first state counts as told.
  notices_.size = inner_size();
  notices_.position = position();
  notices_.focused = focused_;
  notices_.scale = scale_factor();
  notices_.theme = theme();
}

// A theme set on the window wins; without one it follows the system.
Theme HeadlessWindow::theme() const { return theme_.value_or(runtime_.system_theme_); }

// Offers the current state to notices_, which holds what was last told. Scale is left out because
// set_monitor reports that itself. A destroyed window reports nothing.
void HeadlessWindow::settle() {
  if (destroyed_) return;
  const RuntimeEvents& events = runtime_.events_;
  notices_.resized(events, label_, inner_size());
  notices_.moved(events, label_, position());
  notices_.focus(events, label_, focused_);
  notices_.themed(events, label_, theme());
}

void HeadlessWindow::drag(const DragEvent& event) {
  if (destroyed_) return;
  if (runtime_.events_.on_drag) runtime_.events_.on_drag(label_, event);
}

// The maximum is applied last, so it wins if the limits cross: a minimum width of 500 with a
// maximum of 300 always gives 300.
LogicalSize HeadlessWindow::clamp(LogicalSize s) const {
  if (min_size_) s.width = std::max(s.width, min_size_->width);
  if (min_size_) s.height = std::max(s.height, min_size_->height);
  if (max_size_) s.width = std::min(s.width, max_size_->width);
  if (max_size_) s.height = std::min(s.height, max_size_->height);
  return s;
}

double HeadlessWindow::scale_factor() const {
  double s = runtime_.monitor_.scale_factor;
  // Zero, negative and NaN scales become 1, which keeps the divisions by scale elsewhere
  // meaningful.
  return s > 0 ? s : 1;
}

// Without a frame the content area and the window share one position.
Result<PhysicalPosition> HeadlessWindow::inner_position() const {
  if (runtime_.positions_unknown_) return fail(*runtime_.positions_unknown_);
  return position();
}

PhysicalPosition HeadlessWindow::position() const {
  double s = scale_factor();
  // Halves round away from zero: 333 logical at scale 1.5 is 499.5 and becomes 500, while -333
  // becomes -500.
  return {int32_t(std::lround(position_.x * s)), int32_t(std::lround(position_.y * s))};
}

PhysicalSize HeadlessWindow::inner_size() const {
  double s = scale_factor();
  return {uint32_t(std::lround(size_.width * s)), uint32_t(std::lround(size_.height * s))};
}

PhysicalSize HeadlessWindow::outer_size() const { return inner_size(); }

std::optional<Monitor> HeadlessWindow::current_monitor() const { return runtime_.monitor_; }

Result<void> HeadlessWindow::set_title(const std::string& title) {
  title_ = title;
  return {};
}
Result<void> HeadlessWindow::maximize() {
  maximized_ = true;
  return {};
}
Result<void> HeadlessWindow::unmaximize() {
  maximized_ = false;
  return {};
}
Result<void> HeadlessWindow::minimize() {
  minimized_ = true;
  // A minimized window can't keep focus. Neither unminimize nor show gives it back; that takes
  // set_focus.
  focused_ = false;
  runtime_.settle_all();
  return {};
}
Result<void> HeadlessWindow::unminimize() {
  minimized_ = false;
  runtime_.settle_all();
  return {};
}
Result<void> HeadlessWindow::show() {
  visible_ = true;
  runtime_.settle_all();
  return {};
}
Result<void> HeadlessWindow::hide() {
  visible_ = false;
  focused_ = false;
  runtime_.settle_all();
  return {};
}

void HeadlessWindow::handle_close_request() {
  if (destroyed_) return;
  // The callback may destroy this window, and the runtime's list may hold the last other
  // reference, so the object is kept alive until the end of this method.
  auto keep = shared_from_this();
  auto& events = runtime_.events_;
  // True from the callback keeps the window open. The second check of destroyed_ covers a callback
  // that already destroyed it.
  bool kept = events.on_close_requested && events.on_close_requested(label_);
  if (!kept && !destroyed_) (void)destroy();
}

// Later, from the queue, as a window system delivers a close request.
Result<void> HeadlessWindow::close() {
  if (destroyed_) return window_not_found();
  // A weak reference, so a queued close does not prolong the window's life and does nothing if the
  // window is gone by then.
  std::weak_ptr<HeadlessWindow> weak = shared_from_this();
  runtime_.post([weak] {
    if (auto self = weak.lock()) self->handle_close_request();
  });
  return {};
}

// Runs the close request at once, unlike close(), which leaves it to the queue.
void HeadlessWindow::press_close_button() { handle_close_request(); }

// Prepares a button press without running it, or returns null if there is no notice at that place,
// no callback or no button with that text. Of two buttons with the same text the first is taken.
std::function<void()> HeadlessWindow::notice_press(const std::string& text, NoticePlace place) {
  const auto& notice = notice_[size_t(place)];
  if (!notice || !notice->on_button) return nullptr;
  const auto& buttons = notice->buttons;
  auto it = std::find(buttons.begin(), buttons.end(), text);
  if (it == buttons.end()) return nullptr;
  std::weak_ptr<HeadlessWindow> weak = weak_from_this();
  // The bar shown now is captured along with the index, so a press delivered late still says which
  // bar it was meant for.
  return [weak, place, bar = notice_bars_.current(place), index = size_t(it - buttons.begin())] {
    if (auto self = weak.lock()) self->notice_bars_.press(place, bar, index);
  };
}

bool HeadlessWindow::press_notice_button(const std::string& text, NoticePlace place) {
  auto press = notice_press(text, place);
  if (!press) return false;
  runtime_.post(std::move(press));
  runtime_.run_until_idle();
  return true;
}

// The counterpart of notice_press for the close control; null unless the notice can be closed.
std::function<void()> HeadlessWindow::notice_close_press(NoticePlace place) {
  const auto& notice = notice_[size_t(place)];
  if (!notice || !notice->closable) return nullptr;
  std::weak_ptr<HeadlessWindow> weak = weak_from_this();
  return [weak, place, bar = notice_bars_.current(place)] {
    if (auto self = weak.lock())
      self->notice_bars_.close(place, bar, [&] { self->set_notice(place, std::nullopt); });
  };
}

bool HeadlessWindow::press_notice_close(NoticePlace place) {
  auto press = notice_close_press(place);
  if (!press) return false;
  runtime_.post(std::move(press));
  runtime_.run_until_idle();
  return true;
}

bool HeadlessWindow::press_stand_in_button(const std::string& text) {
  if (!stand_in_) return false;
  const auto& buttons = stand_in_->buttons;
  auto it = std::find(buttons.begin(), buttons.end(), text);
  if (it == buttons.end() || !stand_in_->on_button) return false;
  // The callback is copied into the task, so it does not depend on stand_in_ still being there
  // when the task runs.
  runtime_.post(
      [choice = stand_in_->on_button, index = size_t(it - buttons.begin())] { choice(index); });
  runtime_.run_until_idle();
  return true;
}

Result<void> HeadlessWindow::destroy() {
  if (destroyed_) return window_not_found();
  auto keep = shared_from_this();
  // Set before the runtime is told, so on_window_destroyed already finds a destroyed window and a
  // second destroy from there fails instead of repeating the work.
  destroyed_ = true;
  visible_ = false;
  focused_ = false;
  runtime_.window_destroyed(*this);
  return {};
}

Result<void> HeadlessWindow::center() {
  const Monitor& m = runtime_.monitor_;
  double s = scale_factor();
  position_ = {m.work_area_position.x / s + (m.work_area_size.width / s - size_.width) / 2,
               m.work_area_position.y / s + (m.work_area_size.height / s - size_.height) / 2};
  runtime_.settle_all();
  return {};
}

Result<void> HeadlessWindow::set_focus() {
  // Focus is cleared everywhere first, so at most one window holds it. A hidden window takes none.
  // Only then does settle_all run, so the loser and the winner both report their final state.
  for (auto& w : runtime_.windows_) w->focused_ = false;
  focused_ = visible_;
  runtime_.settle_all();
  return {};
}

// These setters only store the flag. They skip settle_all because none of these fields feeds the
// size, position, focus or theme it reports.
#define TAVORIN_HEADLESS_FLAG(method, field)    \
  Result<void> HeadlessWindow::method(bool v) { \
    field = v;                                  \
    return {};                                  \
  }
TAVORIN_HEADLESS_FLAG(set_resizable, resizable_)
TAVORIN_HEADLESS_FLAG(set_maximizable, maximizable_)
TAVORIN_HEADLESS_FLAG(set_minimizable, minimizable_)
TAVORIN_HEADLESS_FLAG(set_closable, closable_)
TAVORIN_HEADLESS_FLAG(set_decorations, decorated_)
TAVORIN_HEADLESS_FLAG(set_shadow, shadow_)
TAVORIN_HEADLESS_FLAG(set_always_on_top, always_on_top_)
TAVORIN_HEADLESS_FLAG(set_always_on_bottom, always_on_bottom_)
TAVORIN_HEADLESS_FLAG(set_fullscreen, fullscreen_)
TAVORIN_HEADLESS_FLAG(set_skip_taskbar, skip_taskbar_)
TAVORIN_HEADLESS_FLAG(set_enabled, enabled_)
TAVORIN_HEADLESS_FLAG(set_focusable, focusable_)
TAVORIN_HEADLESS_FLAG(set_visible_on_all_workspaces, all_workspaces_)
TAVORIN_HEADLESS_FLAG(set_cursor_visible, cursor_visible_)
TAVORIN_HEADLESS_FLAG(set_cursor_grab, cursor_grab_)
TAVORIN_HEADLESS_FLAG(set_ignore_cursor_events, ignore_cursor_)
#undef TAVORIN_HEADLESS_FLAG

Result<void> HeadlessWindow::set_size(SizeValue v) {
  LogicalSize s{to_logical(v.width, v.logical), to_logical(v.height, v.logical)};
  // Checked before the limits apply, so a width of 0 fails even where a minimum would have raised
  // it. NaN fails as well.
  if (!(s.width >= 1) || !(s.height >= 1)) return fail("invalid size");
  size_ = clamp(s);
  runtime_.settle_all();
  return {};
}

Result<void> HeadlessWindow::set_min_size(std::optional<SizeValue> v) {
  if (v) {
    min_size_ = LogicalSize{to_logical(v->width, v->logical), to_logical(v->height, v->logical)};
  } else {
    min_size_.reset();
  }
  // A new limit acts on the current size at once: 800x600 under a minimum of 1000x700 grows to
  // 1000x700. Removing the limit later does not bring the old size back.
  size_ = clamp(size_);
  runtime_.settle_all();
  return {};
}

Result<void> HeadlessWindow::set_max_size(std::optional<SizeValue> v) {
  if (v) {
    max_size_ = LogicalSize{to_logical(v->width, v->logical), to_logical(v->height, v->logical)};
  } else {
    max_size_.reset();
  }
  size_ = clamp(size_);
  runtime_.settle_all();
  return {};
}

Result<void> HeadlessWindow::set_position(PositionValue v) {
  position_ = {to_logical(v.x, v.logical), to_logical(v.y, v.logical)};
  runtime_.settle_all();
  return {};
}

Result<void> HeadlessWindow::request_user_attention(std::optional<UserAttention> v) {
  attention_ = v;
  attention_requested_ = v.has_value();
  return {};
}

Result<void> HeadlessWindow::start_dragging() {
  ++drags_;
  return {};
}

Result<void> HeadlessWindow::start_resize_dragging(ResizeDirection) {
  ++drags_;
  return {};
}

Result<void> HeadlessWindow::set_cursor_position(PositionValue v) {
  double s = scale_factor();
  // The point is relative to the window, while cursor_ is in physical screen units. A window at
  // logical x 100 and a point at logical 20 give 240 at scale 2.
  runtime_.cursor_ = {(position_.x + to_logical(v.x, v.logical)) * s,
                      (position_.y + to_logical(v.y, v.logical)) * s};
  return {};
}

Result<void> HeadlessWindow::set_cursor_icon(const std::string&) { return {}; }

Result<void> HeadlessWindow::set_icon(uint32_t width, uint32_t height,
                                      const std::vector<uint8_t>& rgba) {
  // Only checks that the dimensions and byte count agree; the picture itself is not kept.
  return check_icon_rgba(width, height, rgba.size());
}

Result<void> HeadlessWindow::set_window_menu(std::optional<MenuBar> menu) {
  if (destroyed_) return window_not_found();
  window_menu_ = std::move(menu);
  return {};
}

Result<void> HeadlessWindow::popup_menu(MenuBar items, std::optional<PositionValue> at) {
  if (destroyed_) return window_not_found();
  popups_.push_back({std::move(items), at});
  return {};
}

// A window's own menu hides the application's, even if it is an empty bar. Null means there is
// neither.
const MenuBar* HeadlessWindow::shown_menu() const {
  if (window_menu_) return &*window_menu_;
  return runtime_.application_menu() ? &*runtime_.application_menu() : nullptr;
}

namespace {
// Searches depth first. A submenu's own id never matches, since it can't be chosen, but its
// children are searched.
const MenuEntry* find_entry(const MenuBar& bar, const std::string& id) {
  for (const auto& e : bar) {
    if (e.id == id && e.type != MenuEntry::Type::Submenu) return &e;
    if (auto* inner = find_entry(e.children, id)) return inner;
  }
  return nullptr;
}
}  // namespace

bool HeadlessWindow::choose_menu_item(const std::string& id) {
  const MenuEntry* entry = nullptr;
  if (const MenuBar* bar = shown_menu()) entry = find_entry(*bar, id);
  // Popups are tried only if the menu bar had no match, the newest first.
  for (auto it = popups_.rbegin(); !entry && it != popups_.rend(); ++it)
    entry = find_entry(it->items, id);
  // Entries with a built-in action are refused here along with disabled ones.
  if (!entry || !entry->enabled || entry->action != MenuAction::None) return false;
  // The toggle callback runs right away with the flipped value, while the menu event below waits
  // for the queue. The id is copied for that task, as the menu holding the entry may be replaced
  // before it runs.
  if (entry->type == MenuEntry::Type::Check && entry->on_toggled)
    entry->on_toggled(!entry->checked);
  runtime_.post([this, id] {
    if (runtime_.events().on_menu_event) runtime_.events().on_menu_event(id);
  });
  return true;
}

Result<void> HeadlessWindow::set_theme(std::optional<Theme> theme) {
  theme_ = theme;
  runtime_.settle_all();
  return {};
}

Result<void> HeadlessWindow::set_background_color(std::optional<uint32_t> rgba) {
  background_ = rgba;
  return {};
}

// ---- Runtime ----

Result<bool> HeadlessFileViewer::show_items(const std::vector<std::string>& file_urls) {
  std::lock_guard lock(mutex_);
  // A planned error is used up by one call and comes before the check for a viewer.
  if (next_error_) {
    std::string error = std::move(*next_error_);
    next_error_.reset();
    return fail(std::move(error));
  }
  // No viewer is an ordinary false, not an error, and nothing is recorded.
  if (!present_) return false;
  shown_.push_back(file_urls);
  return true;
}

std::vector<std::vector<std::string>> HeadlessFileViewer::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

void HeadlessFileViewer::set_present(bool present) {
  std::lock_guard lock(mutex_);
  present_ = present;
}

void HeadlessFileViewer::fail_next(std::string error) {
  std::lock_guard lock(mutex_);
  next_error_ = std::move(error);
}

HeadlessRuntime::HeadlessRuntime(RuntimeOptions options)
    : options_(std::move(options)), main_thread_(std::this_thread::get_id()) {
  // At scale 1 logical and physical units coincide until set_monitor changes the scale.
  monitor_.name = "Headless";
  monitor_.size = {1920, 1080};
  monitor_.position = {0, 0};
  monitor_.work_area_position = {0, 0};
  monitor_.work_area_size = {1920, 1080};
  monitor_.scale_factor = 1;
}

HeadlessRuntime::~HeadlessRuntime() = default;

std::unique_ptr<HeadlessRuntime> create_headless_runtime(RuntimeOptions options) {
  return std::make_unique<HeadlessRuntime>(std::move(options));
}

// Adds a task from any thread. The waiters are woken after the lock is released, so they don't run
// straight into a held mutex.
void HeadlessRuntime::push(std::deque<std::function<void()>>& to, std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    to.push_back(std::move(fn));
  }
  wake_.notify_all();
}

void HeadlessRuntime::post(std::function<void()> fn) { push(queue_, std::move(fn)); }

// These wait until queue_ is empty, including whatever its tasks post meanwhile. With A posted
// here and then B through post, B runs first.
void HeadlessRuntime::post_after_messages(std::function<void()> fn) { push(later_, std::move(fn)); }

// Due times count from now_, not the real clock, so even a zero or negative delay fires only in
// advance. Unlike the queues, timers_ has no lock and belongs to the thread that runs the tasks.
Runtime::TimerId HeadlessRuntime::start_timer(std::chrono::milliseconds delay,
                                              std::function<void()> fn) {
  const TimerId id = next_timer_++;
  timers_[id] = Timer{now_ + std::max(delay, std::chrono::milliseconds(0)), std::move(fn)};
  return id;
}

void HeadlessRuntime::cancel_timer(TimerId id) { timers_.erase(id); }

// Fires due timers in order, setting now_ to each due time. With timers at 10 and 30 ms,
// advance(20) from 0 fires the first at 10 and ends at 20. A 5 ms timer started by that callback
// is due at 15 and fires in the same call. The search starts over each round because callbacks may
// add or cancel timers.
void HeadlessRuntime::advance(std::chrono::milliseconds by) {
  const auto end = now_ + by;
  while (true) {
    // The earliest timer due by the end; of two due at once, the older.
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due))
        next = it;
    if (next == timers_.end()) break;
    now_ = std::max(now_, next->second.due);
    auto fn = std::move(next->second.fn);
    // Removed before the call, so the callback can start or cancel timers without touching an
    // entry still in use.
    timers_.erase(next);
    if (fn) fn();
    run_until_idle();
  }
  now_ = end;
  run_until_idle();
}

void HeadlessRuntime::set_network_available(bool available) {
  if (available == network_available_) return;
  network_available_ = available;
  if (events_.on_network_changed) events_.on_network_changed(available);
  run_until_idle();
}

size_t HeadlessRuntime::pending() const {
  std::lock_guard lock(mutex_);
  // Waiting timers are not counted.
  return queue_.size() + later_.size();
}

// Runs the front task with the lock released, a posted one before one that
// waits for them; false if there was none.
bool HeadlessRuntime::run_one(std::unique_lock<std::mutex>& lock) {
  auto& from = queue_.empty() ? later_ : queue_;
  if (from.empty()) return false;
  auto fn = std::move(from.front());
  from.pop_front();
  // A task may post or run the loop itself, and both take this mutex, so holding it here would
  // deadlock.
  lock.unlock();
  if (fn) fn();
  lock.lock();
  return true;
}

// Also runs tasks that are posted along the way. Tasks run by a nested call inside one of them are
// not in the count.
size_t HeadlessRuntime::run_until_idle() {
  size_t n = 0;
  std::unique_lock lock(mutex_);
  while (run_one(lock)) ++n;
  return n;
}

bool HeadlessRuntime::run_until(const std::function<bool()>& done,
                                std::chrono::milliseconds patience) {
  // done() may turn true on another thread without anything being posted
  // (a worker that got its answer), so an empty queue is waited on in short
  // slices, each followed by another look.
  auto idle_since = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  for (;;) {
    // done() is called without the lock, so it may post tasks or take locks of its own.
    lock.unlock();
    bool ok = done();
    lock.lock();
    if (ok) return true;
    if (run_one(lock)) {
      // Patience measures idle time, not total time: with 100 ms of patience, a task every 50 ms
      // keeps the wait going.
      idle_since = std::chrono::steady_clock::now();
      continue;
    }
    if (std::chrono::steady_clock::now() - idle_since >= patience) return false;
    wake_.wait_for(lock, std::chrono::milliseconds(2),
                   [&] { return !queue_.empty() || !later_.empty(); });
  }
}

int HeadlessRuntime::run(RuntimeEvents events) {
  events_ = std::move(events);
  ready_ = true;
  if (events_.on_ready) events_.on_ready();
  std::unique_lock lock(mutex_);
  // An exit status ends the loop even with tasks left. Otherwise the queues are emptied before the
  // window check, so work posted in on_ready still runs when no window was made.
  while (!exit_status_) {
    if (run_one(lock)) continue;
    if (windows_.empty()) break;  // the last window is gone
    wake_.wait(lock,
               [&] { return !queue_.empty() || !later_.empty() || exit_status_.has_value(); });
  }
  lock.unlock();
  // exit() shares this flag, so on_exit is called once whichever way the loop ends.
  if (!exit_fired_) {
    exit_fired_ = true;
    if (events_.on_exit) events_.on_exit();
  }
  return exit_status_.value_or(0);
}

void HeadlessRuntime::exit(int status) {
  if (!exit_fired_) {
    // Set before the callback, so an exit call from inside on_exit doesn't call it again. The
    // first status stored wins: if on_exit calls exit(5) during exit(3), the result is 5.
    exit_fired_ = true;
    if (events_.on_exit) events_.on_exit();
  }
  {
    std::lock_guard lock(mutex_);
    if (!exit_status_) exit_status_ = status;
  }
  wake_.notify_all();
}

Result<std::shared_ptr<Window>> HeadlessRuntime::create_window(WindowSpec spec) {
  if (next_window_error_) {
    std::string e = std::move(*next_window_error_);
    next_window_error_.reset();
    return fail(e);
  }
  for (auto& w : windows_)
    if (w->label() == spec.label) return fail("a window with label " + spec.label + " exists");
  // Read now because spec is moved from on the next line.
  bool focus = spec.visible && spec.focused;
  auto window = std::make_shared<HeadlessWindow>(*this, std::move(spec));
  if (focus) {
    // The new window is not in the list yet, so this clears focus on the others only.
    for (auto& w : windows_) w->focused_ = false;
  }
  windows_.push_back(window);
  settle_all();  // a window that lost focus to this one hears of it
  return std::shared_ptr<Window>(window);
}

Result<CursorPosition> HeadlessRuntime::cursor_position() const {
  if (positions_unknown_) return fail(*positions_unknown_);
  return cursor_;
}

std::optional<Monitor> HeadlessRuntime::monitor_from_point(double x, double y) const {
  const Monitor& m = monitor_;
  // The far edges are outside: on a 1920 wide monitor at 0, x 1919.5 is in and 1920 is not. The
  // conversion to double keeps a negative position from wrapping when an unsigned size is added.
  if (x >= m.position.x && y >= m.position.y && x < double(m.position.x) + m.size.width &&
      y < double(m.position.y) + m.size.height)
    return m;
  return std::nullopt;
}

void HeadlessRuntime::activate() {
  ++activations_;
  for (auto& w : windows_) {
    if (!w->visible_) continue;
    w->minimized_ = false;
  }
  // Focus goes to the oldest remaining window, as new ones are added at the back.
  if (!windows_.empty()) (void)windows_.front()->set_focus();
  settle_all();
}

std::shared_ptr<HeadlessWindow> HeadlessRuntime::window(const std::string& label) const {
  for (auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

void HeadlessRuntime::settle_all() {
  // Walks a copy of the list, since callbacks may create or destroy windows and so change the
  // original.
  for (auto& w : std::vector(windows_)) w->settle();
}

void HeadlessRuntime::set_monitor(Monitor m) {
  monitor_ = std::move(m);
  for (auto& w : std::vector(windows_)) {
    if (w->scale_factor() == w->notices_.scale) continue;
    // The scale notice carries the new size; no separate resize or move.
    w->notices_.size = w->inner_size();
    w->notices_.position = w->position();
    // An 800x600 window going from scale 1 to 2 gets one scale notice with 1600x1200.
    w->notices_.scaled(events_, w->label(), w->scale_factor(), w->inner_size());
  }
  settle_all();
}

void HeadlessRuntime::set_system_theme(Theme theme) {
  system_theme_ = theme;
  // Only windows without a theme of their own see theme() change.
  settle_all();
}

void HeadlessRuntime::window_destroyed(HeadlessWindow& window) {
  std::shared_ptr<HeadlessWindow> keep;
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const auto& w) { return w.get() == &window; });
  if (it == windows_.end()) return;
  // The list may hold the last reference, and the callback below still needs the window's label.
  keep = *it;
  // Taken out before the callback, so a handler that looks up the label finds nothing and may
  // create a new window under it.
  windows_.erase(it);
  if (events_.on_window_destroyed) events_.on_window_destroyed(window.label());
  wake_.notify_all();
}

}  // namespace tavorin::platform::headless
