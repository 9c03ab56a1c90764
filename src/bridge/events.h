#pragma once
// Named events with a JSON payload, between pages and the native side: whom
// an event is addressed to, the listeners of every web view, the native
// handlers, and how an emitted event reaches them.
//
// Locks: an emit holds the web view registry's lock and, inside it, the
// page-listener lock while it collects ids and requests the evaluations;
// native handlers run outside both. Listen, unlisten and has_page_listener
// take the page-listener lock only.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavorin::bridge {

class App;

// Whom an event is addressed to, and as whom a listener listens.
struct EventRecipient {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // the labelled kinds only

  static EventRecipient any() { return {Kind::Any, {}}; }
  static EventRecipient app() { return {Kind::App, {}}; }
  static EventRecipient labelled(Kind kind, std::string label) { return {kind, std::move(label)}; }

  static bool has_label(Kind kind);
  // {"kind": ..., "label": ...}, "kind" first.
  nlohmann::ordered_json to_json() const;
  // Reads the JSON form; the error says what was wrong with it.
  static Result<EventRecipient> from_json(const nlohmann::json& j);

  bool operator==(const EventRecipient&) const = default;
};

const char* kind_name(EventRecipient::Kind kind);

// Whether a listener with recipient `listener` receives an event emitted to
// `emitted_to`. A listener of kind "Any" receives every event of its name.
bool reaches(const EventRecipient& emitted_to, const EventRecipient& listener);

// A test on listener recipients (kind "Any" always passes, whatever it says).
using RecipientTest = std::function<bool(const EventRecipient&)>;
// Listeners of kind "Window" or "WebviewWindow" with that label: whom the
// built-in window events go to.
RecipientTest window_listeners(std::string window_label);

// Every character a Unicode letter or digit, or one of "-", "/", ":" and
// "_"; the empty name passes.
bool is_valid_event_name(std::string_view name);
// The detail of an argument failure for a name that breaks the rule.
inline constexpr std::string_view kEventNameRule =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// A validated event name and its payload as JSON text ("null" when absent).
struct EmittedEvent {
  std::string name;
  std::string payload = "null";

  // Fails with "only alphanumeric, '-', '/', ':', '_' permitted for event
  // names: {name}".
  static Result<EmittedEvent> make(std::string name, std::optional<std::string> payload_json = {});
};

// The JSON text of a payload, as the page receives it. Text that is not
// UTF-8 (a path, say) shows U+FFFD for each stray byte.
template <class Json>
std::string payload_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The global names every page uses.
inline constexpr std::string_view kListenersFunction =
    "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";

// The script that records a listener in the page's listener table.
std::string listen_script(std::string_view event, uint32_t event_id, const EventRecipient& target,
                          uint32_t handler);
// The script that hands one event to the page's dispatcher with the ids of
// the listeners it reaches there.
std::string delivery_script(const EmittedEvent& event, const std::vector<uint32_t>& ids);

using NativeHandler = std::function<void(uint32_t event_id, const std::string& payload)>;

class EventRegistry {
 public:
  // A fresh listener id: 0 first, never reused within the run.
  uint32_t next_id() { return counter_.fetch_add(1, std::memory_order_relaxed); }

  // Page listeners, by web view label, event name and id; of no one document.
  void add_page_listener(const std::string& webview_label, const std::string& event,
                         const EventRecipient& target, uint32_t id);
  // The same for a listener of one document, whose deliveries go to that
  // document alone: added only if `still_current`, asked under the lock that
  // dropping the web view's listeners for a new document takes, says that
  // document is still shown. Answers whether it was added.
  bool add_page_listener(const std::string& webview_label, const std::string& event,
                         const EventRecipient& target, uint32_t id, uint64_t document,
                         const std::function<bool()>& still_current);
  // Removes the listener with that id under that name, in every web view.
  void remove_page_listener(const std::string& event, uint32_t id);
  // The listeners of one web view that are of kind "Any" or pass the test
  // (every one without a test): their ids, by the document they belong to (0:
  // none), documents in the order of their first listener. Call with
  // page_lock() held.
  struct DocumentListeners {
    uint64_t document;
    std::vector<uint32_t> ids;
    bool operator==(const DocumentListeners&) const = default;
  };
  std::vector<DocumentListeners> page_listener_ids(const std::string& webview_label,
                                                   const std::string& event,
                                                   const RecipientTest& test) const;
  std::mutex& page_lock() const { return page_mutex_; }
  // Whether a page listener of that name has the recipient "Window" or
  // "WebviewWindow" with that window label.
  bool has_page_listener(const std::string& window_label, const std::string& event) const;
  // How many page listeners a web view has, over all names.
  size_t page_listener_count(const std::string& webview_label) const;

  // Native handlers. Listen answers the id at once; like unlisten, it is
  // carried out after the running handlers when handlers are running.
  uint32_t listen_native(const std::string& event, const EventRecipient& target,
                         NativeHandler handler);
  void unlisten_native(const std::string& event, uint32_t id);
  // Runs the handlers of the event that pass the test, or queues the run
  // behind the handlers that are running now.
  void run_native(const EmittedEvent& event, const RecipientTest& test);

  // The page listeners of one web view (its page was replaced).
  void drop_page_listeners(const std::string& webview_label);
  // A web view or window going away.
  void drop_webview(const std::string& label);
  void drop_window(const std::string& label);

 private:
  struct PageListener {
    EventRecipient target;
    uint32_t id;
    uint64_t document;
  };
  struct Native {
    EventRecipient target;
    NativeHandler fn;
  };
  using Operation = std::function<void()>;
  // Runs op now, unless handlers are running: then it waits its turn.
  void carry_out(Operation op);
  // Under native_mutex_: the handlers of one emit, copied.
  std::vector<std::pair<uint32_t, NativeHandler>> matching(const EmittedEvent& event,
                                                           const RecipientTest& test) const;
  void remove_natives(const std::function<bool(const EventRecipient&)>& doomed);

  std::atomic<uint32_t> counter_{0};
  mutable std::mutex page_mutex_;
  std::map<std::string, std::map<std::string, std::vector<PageListener>>> pages_;

  std::mutex native_mutex_;
  std::map<std::string, std::map<uint32_t, Native>> natives_;
  bool running_ = false;  // handlers are running; new operations queue up
  std::deque<Operation> queued_;
};

// Delivers to every listener of the name.
Result<void> emit_event(App& app, std::string_view event, std::optional<std::string> payload = {});
// Delivers to the listeners that the recipient reaches.
Result<void> emit_event_to(App& app, const EventRecipient& target, std::string_view event,
                           std::optional<std::string> payload = {});
// Delivers to the listeners that pass the test (and those of kind "Any").
Result<void> emit_event_filtered(App& app, std::string_view event,
                                 std::optional<std::string> payload, RecipientTest test);
// The same, for an event already built.
void deliver(App& app, const EmittedEvent& event, const RecipientTest& test);

bool has_page_listener(App& app, const std::string& window_label, const std::string& event);
void drop_webview_listeners(App& app, const std::string& label);
void drop_window_listeners(App& app, const std::string& label);

}  // namespace tavorin::bridge
