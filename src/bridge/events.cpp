/*
 * Carries named events from an emit to the listeners in pages and to native handlers. An emit
 * checks the name, collects the matching page listeners under the locks, hands one script per web
 * view and document to the script queue, and then runs the native handlers. Page listeners are
 * changed directly under their own mutex, while work on native handlers passes through one queue
 * that a single thread drains at a time. Recipient tests decide on both sides who is reached, and
 * listeners of kind "Any" pass without being tested.
 */
#include "bridge/events.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "bridge/app.h"
#include "bridge/script_queue.h"
#include "bridge/scripts.h"
#include "bridge/transport.h"
#include "support/code_point.h"

namespace tavorin::bridge {

namespace {

using Kind = EventRecipient::Kind;

// The order here is the order in which from_json lists the accepted names in its error. The names
// are string literals, so kind_name can return data() as a terminated C string.
constexpr std::array<std::pair<std::string_view, Kind>, 6> kKinds{{
    {"Any", Kind::Any},
    {"AnyLabel", Kind::AnyLabel},
    {"App", Kind::App},
    {"Window", Kind::Window},
    {"Webview", Kind::Webview},
    {"WebviewWindow", Kind::WebviewWindow},
}};

// Letters are judged by ICU's Alphabetic property and numbers by general category, so "é", "٣" and
// "½" pass while a space, a dot or a quote does not.
bool is_event_name_char(char32_t c) {
  if (c == '-' || c == '/' || c == ':' || c == '_') return true;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

const char* kind_name(Kind kind) {
  for (const auto& [name, k] : kKinds)
    if (k == kind) return name.data();
  return "Any";
}

bool EventRecipient::has_label(Kind kind) { return kind != Kind::Any && kind != Kind::App; }

nlohmann::ordered_json EventRecipient::to_json() const {
  nlohmann::ordered_json j;
  j["kind"] = kind_name(kind);
  if (has_label(kind)) j["label"] = label;
  return j;
}

// Fields other than these two are ignored, and so is a label on a kind that takes none:
// {"kind":"App","label":"x"} gives App with an empty label.
Result<EventRecipient> EventRecipient::from_json(const nlohmann::json& j) {
  if (!j.is_object())
    return fail(std::string("expected a recipient object, but is ") + j.type_name());
  auto kind = j.find("kind");
  if (kind == j.end()) return fail("missing field `kind`");
  std::string expected;
  for (const auto& [name, k] : kKinds) {
    if (kind->is_string() && kind->get_ref<const std::string&>() == name) {
      EventRecipient r{k, {}};
      if (!has_label(k)) return r;
      auto label = j.find("label");
      if (label == j.end()) return fail("missing field `label`");
      if (!label->is_string())
        return fail(std::string("invalid field `label`: type must be string, but is ") +
                    label->type_name());
      r.label = label->get<std::string>();
      return r;
    }
    // Collects the names passed over so far; the list is complete only when no kind matched, which
    // is the only case that uses it.
    expected += expected.empty() ? "`" : ", `";
    expected += name;
    expected += '`';
  }
  // A string is shown in backquotes and anything else as its JSON text: "Foo" gives `Foo`, the
  // number 5 gives 5.
  const std::string shown =
      kind->is_string() ? "`" + kind->get<std::string>() + "`" : payload_text(*kind);
  return fail("unknown variant " + shown + ", expected one of " + expected);
}

// An event to Window "main" reaches listeners of kind Any, AnyLabel "main" and Window "main", but
// not Webview "main" or WebviewWindow "main". One sent to App reaches App and Any listeners only.
bool reaches(const EventRecipient& to, const EventRecipient& listener) {
  if (listener.kind == Kind::Any || to.kind == Kind::Any) return true;
  if (to.kind == Kind::App) return listener.kind == Kind::App;
  // From here on the event's recipient has a label, so an App listener, which has none, is ruled
  // out before labels are compared.
  if (listener.kind == Kind::App || listener.label != to.label) return false;
  // Labelled on both sides, same label.
  if (to.kind == Kind::AnyLabel || listener.kind == Kind::AnyLabel) return true;
  return listener.kind == to.kind;
}

RecipientTest window_listeners(std::string window_label) {
  // The test owns its label, because remove_natives may keep it queued after the caller's string
  // is gone.
  return [label = std::move(window_label)](const EventRecipient& r) {
    return (r.kind == Kind::Window || r.kind == Kind::WebviewWindow) && r.label == label;
  };
}

bool is_valid_event_name(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    // Steps by whole code points; a malformed UTF-8 sequence fails the name.
    auto step = decode_utf8_at(name, i);
    if (!step.valid || !is_event_name_char(step.code_point)) return false;
    i += step.length;
  }
  return true;
}

Result<EmittedEvent> EmittedEvent::make(std::string name, std::optional<std::string> payload_json) {
  if (!is_valid_event_name(name))
    return fail("only alphanumeric, '-', '/', ':', '_' permitted for event names: " + name);
  EmittedEvent e;
  e.name = std::move(name);
  // The payload is kept as given, without being parsed here; without one the default "null" stays.
  if (payload_json) e.payload = std::move(*payload_json);
  return e;
}

// Names pass the name rule, so they hold no quote, backslash or line break
// and can stand inside single quotes as they are.
constexpr std::string_view kListenScript = R"JS((function () {
  if (window['__TEMPLATE_table__'] === void 0) {
    Object.defineProperty(window, '__TEMPLATE_table__', { value: Object.create(null) });
  }
  if (window['__TEMPLATE_table__']['__TEMPLATE_event__'] === void 0) {
    Object.defineProperty(window['__TEMPLATE_table__'], '__TEMPLATE_event__', {
      value: Object.create(null),
    });
  }
  Object.defineProperty(window['__TEMPLATE_table__']['__TEMPLATE_event__'], '__TEMPLATE_id__', {
    value: { target: __TEMPLATE_target__, handlerId: __TEMPLATE_handler__ },
    configurable: true,
  });
})();)JS";

// A page that has no dispatcher function skips the event without an error.
constexpr std::string_view kDeliveryScript =
    "(function () { const dispatch = window['__TEMPLATE_dispatcher__']; if (dispatch) { "
    "dispatch({ event: '__TEMPLATE_event__', payload: __TEMPLATE_payload__ }, __TEMPLATE_ids__); "
    "} })();";

std::string listen_script(std::string_view event, uint32_t event_id, const EventRecipient& target,
                          uint32_t handler) {
  // The target goes in as JSON text, which the script reads as an object literal; the id and
  // handler are plain decimal digits.
  return render_template(kListenScript, {{"table", kListenersObject},
                                         {"event", event},
                                         {"id", std::to_string(event_id)},
                                         {"target", payload_text(target.to_json())},
                                         {"handler", std::to_string(handler)}});
}

std::string delivery_script(const EmittedEvent& event, const std::vector<uint32_t>& ids) {
  // Ids 3 and 7 become [3,7]; no ids become [].
  std::string list = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) list += ',';
    list += std::to_string(ids[i]);
  }
  list += ']';
  return render_template(kDeliveryScript, {{"dispatcher", kListenersFunction},
                                           {"event", event.name},
                                           {"payload", json_expression(event.payload)},
                                           {"ids", list}});
}

// ---- page listeners ----------------------------------------------------------

void EventRegistry::add_page_listener(const std::string& webview_label, const std::string& event,
                                      const EventRecipient& target, uint32_t id) {
  // Document 0 stands for no particular document, and the empty function skips the check whether
  // one is still shown.
  add_page_listener(webview_label, event, target, id, 0, nullptr);
}

bool EventRegistry::add_page_listener(const std::string& webview_label, const std::string& event,
                                      const EventRecipient& target, uint32_t id, uint64_t document,
                                      const std::function<bool()>& still_current) {
  std::lock_guard lock(page_mutex_);
  // Asked with the lock held, so a drop for a new document either comes later and removes this
  // listener, or came earlier, when the new document, if committed before the drop, makes the
  // answer false. The callback must not take the page lock itself, as the mutex is not recursive.
  if (still_current && !still_current()) return false;
  pages_[webview_label][event].push_back({target, id, document});
  return true;
}

void EventRegistry::remove_page_listener(const std::string& event, uint32_t id) {
  std::lock_guard lock(page_mutex_);
  for (auto& [label, events] : pages_) {
    auto it = events.find(event);
    if (it == events.end()) continue;
    std::erase_if(it->second, [id](const PageListener& l) { return l.id == id; });
    // Erasing here is harmless to the loop, which walks the web views and not this inner map.
    if (it->second.empty()) events.erase(it);
  }
}

std::vector<EventRegistry::DocumentListeners> EventRegistry::page_listener_ids(
    const std::string& webview_label, const std::string& event, const RecipientTest& test) const {
  std::vector<DocumentListeners> out;
  auto page = pages_.find(webview_label);
  if (page == pages_.end()) return out;
  auto listeners = page->second.find(event);
  if (listeners == page->second.end()) return out;
  // Listeners 1 and 3 of document 4 with listener 2 of document 5 between them give two groups: 4
  // with [1, 3], then 5 with [2].
  for (const auto& l : listeners->second) {
    if (l.target.kind != Kind::Any && test && !test(l.target)) continue;
    // Almost always one document: a web view's listeners go with its page.
    auto group = std::find_if(out.begin(), out.end(),
                              [&](const DocumentListeners& g) { return g.document == l.document; });
    if (group == out.end()) group = out.insert(out.end(), {l.document, {}});
    group->ids.push_back(l.id);
  }
  return out;
}

bool EventRegistry::has_page_listener(const std::string& window_label,
                                      const std::string& event) const {
  // The test is applied directly, so a listener of kind Any does not count here, although it would
  // receive the event.
  auto keeps = window_listeners(window_label);
  std::lock_guard lock(page_mutex_);
  for (const auto& [label, events] : pages_) {
    auto it = events.find(event);
    if (it == events.end()) continue;
    for (const auto& l : it->second)
      if (keeps(l.target)) return true;
  }
  return false;
}

size_t EventRegistry::page_listener_count(const std::string& webview_label) const {
  std::lock_guard lock(page_mutex_);
  auto page = pages_.find(webview_label);
  if (page == pages_.end()) return 0;
  size_t n = 0;
  for (const auto& [name, listeners] : page->second) n += listeners.size();
  return n;
}

// ---- native handlers -----------------------------------------------------------

// While handlers run, the thread running them owns the handler map: whatever
// arrives meanwhile, from those handlers or from other threads, waits in the
// queue and is carried out by that thread, in order, once they are done. A
// handler may thus emit, listen or unlisten without waiting on itself.
void EventRegistry::carry_out(Operation op) {
  std::unique_lock lock(native_mutex_);
  if (running_) {
    // The caller returns before its operation has run, and a failure in it surfaces in the thread
    // that drains the queue.
    queued_.push_back(std::move(op));
    return;
  }
  running_ = true;
  // The first operation goes through the queue as well, so the loop below treats it like those
  // that arrive later.
  queued_.push_back(std::move(op));
  // A handler that throws ends its own emit, but what is queued behind it
  // still runs: a listen already answered with its id must take effect.
  // The first failure reaches this caller once the queue is empty.
  std::exception_ptr failure;
  while (!queued_.empty()) {
    Operation next = std::move(queued_.front());
    queued_.pop_front();
    // The operations lock this mutex themselves and handlers may call back into the registry, so
    // holding it across next() would deadlock.
    lock.unlock();
    try {
      next();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    lock.lock();
  }
  // Cleared under the same hold of the lock that found the queue empty; with a gap between the
  // two, an operation could be queued that nobody is left to run.
  running_ = false;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

std::vector<std::pair<uint32_t, NativeHandler>> EventRegistry::matching(
    const EmittedEvent& event, const RecipientTest& test) const {
  std::vector<std::pair<uint32_t, NativeHandler>> out;
  auto it = natives_.find(event.name);
  if (it == natives_.end()) return out;
  for (const auto& [id, h] : it->second)
    if (h.target.kind == Kind::Any || !test || test(h.target)) out.emplace_back(id, h.fn);
  // Functions are copied out, so they can be called without the lock and stay valid if their entry
  // is erased meanwhile.
  return out;
}

uint32_t EventRegistry::listen_native(const std::string& event, const EventRecipient& target,
                                      NativeHandler handler) {
  // The id is drawn before the operation is queued, so the caller has it even when the handler is
  // registered later. Page listeners can draw from the same counter.
  const uint32_t id = next_id();
  carry_out([this, event, target, id, handler = std::move(handler)]() mutable {
    std::lock_guard lock(native_mutex_);
    natives_[event][id] = Native{target, std::move(handler)};
  });
  return id;
}

void EventRegistry::unlisten_native(const std::string& event, uint32_t id) {
  // Called from a running handler, this takes effect after the current emit: a handler already
  // collected for that emit still runs once more.
  carry_out([this, event, id] {
    std::lock_guard lock(native_mutex_);
    auto it = natives_.find(event);
    if (it == natives_.end()) return;
    it->second.erase(id);
    if (it->second.empty()) natives_.erase(it);
  });
}

void EventRegistry::run_native(const EmittedEvent& event, const RecipientTest& test) {
  // Event and test are captured by value, since the run may start after the emitting call has
  // returned.
  carry_out([this, event, test] {
    std::vector<std::pair<uint32_t, NativeHandler>> handlers;
    {
      std::lock_guard lock(native_mutex_);
      // Matched when the run starts, not when it was queued, so a listen or unlisten queued ahead
      // of it counts.
      handlers = matching(event, test);
    }
    // Handlers run in ascending id order. One that throws skips the rest of this emit's handlers;
    // carry_out keeps the exception and goes on with the queue.
    for (auto& [id, fn] : handlers) fn(id, event.payload);
  });
}

void EventRegistry::remove_natives(const std::function<bool(const EventRecipient&)>& doomed) {
  carry_out([this, doomed] {
    std::lock_guard lock(native_mutex_);
    for (auto it = natives_.begin(); it != natives_.end();) {
      std::erase_if(it->second, [&](const auto& entry) { return doomed(entry.second.target); });
      // Names left without handlers are removed too; erase returns the next entry, which keeps the
      // iterator valid.
      it = it->second.empty() ? natives_.erase(it) : std::next(it);
    }
  });
}

void EventRegistry::drop_page_listeners(const std::string& webview_label) {
  std::lock_guard lock(page_mutex_);
  pages_.erase(webview_label);
}

void EventRegistry::drop_webview(const std::string& label) {
  // The page listeners are gone when this returns, whereas the native removal may still be waiting
  // in the queue. Only native handlers of kind Webview with this label are removed; an AnyLabel
  // handler of the same label stays.
  drop_page_listeners(label);
  // By value: a handler running now holds the removal back past this call.
  remove_natives(
      [label](const EventRecipient& r) { return r.kind == Kind::Webview && r.label == label; });
}

void EventRegistry::drop_window(const std::string& label) {
  // Covers native handlers only; page listeners go with their web view.
  remove_natives(window_listeners(label));
}

// ---- delivery ------------------------------------------------------------------

void deliver(App& app, const EmittedEvent& event, const RecipientTest& test) {
  EventRegistry& events = app.events();
  struct Delivery {
    std::string label;
    uint64_t document;
    std::string script;
  };
  // Scripts are gathered first because the locks must be released before they are handed on.
  std::vector<Delivery> scripts;
  app.registry().visit_webviews([&](const std::vector<WebViewRef>& webviews) {
    std::lock_guard lock(events.page_lock());
    for (const auto& ref : webviews)
      for (const auto& group : events.page_listener_ids(ref.label, event.name, test))
        scripts.push_back({ref.label, group.document, delivery_script(event, group.ids)});
  });
  // Outside both locks; queued with the web view's other scripts, so the page
  // sees deliveries and answers in the order they were made. Each goes to its
  // listeners' document only: one that has been replaced by the time the
  // script would run leaves the next page, whose listener table may be
  // anything, without the event.
  for (auto& d : scripts) run_document_script(app, d.label, d.document, std::move(d.script));
  // Runs after the page scripts have been handed over, so a handler that throws does not keep the
  // event from the pages.
  events.run_native(event, test);
}

Result<void> emit_event_filtered(App& app, std::string_view name,
                                 std::optional<std::string> payload, RecipientTest test) {
  // A name that breaks the rule fails here, before any listener is looked up. An exception from a
  // native handler is not turned into a Result; it passes through to whichever caller drains the
  // queue.
  auto event = EmittedEvent::make(std::string(name), std::move(payload));
  if (!event) return fail(event.error());
  deliver(app, *event, test);
  return {};
}

Result<void> emit_event(App& app, std::string_view name, std::optional<std::string> payload) {
  // An empty test lets every listener of the name through.
  return emit_event_filtered(app, name, std::move(payload), nullptr);
}

Result<void> emit_event_to(App& app, const EventRecipient& target, std::string_view name,
                           std::optional<std::string> payload) {
  if (target.kind == Kind::Any) return emit_event(app, name, std::move(payload));
  // The target is copied into the test, which a queued native run may call after this function has
  // returned.
  return emit_event_filtered(app, name, std::move(payload),
                             [target](const EventRecipient& r) { return reaches(target, r); });
}

bool has_page_listener(App& app, const std::string& window_label, const std::string& event) {
  return app.events().has_page_listener(window_label, event);
}

void drop_webview_listeners(App& app, const std::string& label) {
  app.events().drop_webview(label);
}

void drop_window_listeners(App& app, const std::string& label) { app.events().drop_window(label); }

}  // namespace tavorin::bridge
