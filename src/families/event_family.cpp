// The `event` family: pages listen for, stop listening for and emit events.
// Every command runs on the worker pool.
#include <string_view>

#include "bridge/events.h"
#include "bridge/script_queue.h"
#include "bridge/scripts.h"
#include "families/common.h"
#include "families/families.h"

namespace tavorin::families::scripts {
extern const std::string_view event;
extern const std::string_view event_dispatcher;
}  // namespace tavorin::families::scripts

namespace nlohmann {
template <>
struct adl_serializer<tavorin::bridge::EventRecipient> {
  static void from_json(const json& j, tavorin::bridge::EventRecipient& out) {
    auto r = tavorin::bridge::EventRecipient::from_json(j);
    if (!r) throw json::other_error::create(501, r.error(), &j);
    out = std::move(*r);
  }
};
}  // namespace nlohmann

namespace tavorin::families {

namespace {

// `event`: a text that keeps to the name rule.
Result<std::string> event_arg(const access::AuthorisedRequest& r) {
  auto name = bridge::arg<std::string>(r, "event");
  if (!name) return name;
  if (!bridge::is_valid_event_name(*name))
    return fail(bridge::args_detail::failure(r, "event", bridge::kEventNameRule));
  return name;
}

// `payload`: any JSON value, absent or null both sent as null.
Result<std::optional<std::string>> payload_arg(const access::AuthorisedRequest& r) {
  auto payload = bridge::optional_arg<nlohmann::json>(r, "payload");
  if (!payload) return fail(payload.error());
  if (!*payload) return std::optional<std::string>{};
  return std::optional<std::string>{bridge::payload_text(**payload)};
}

// A listen that reaches the pool after its document was replaced would
// otherwise be kept for the new one, which knows nothing of it; one for
// "shell://close-requested" would hold every close of the window for good.
constexpr std::string_view kDocumentGone = "the document that asked to listen has been replaced";

Outcome listen(bridge::App& app, const access::AuthorisedRequest& r) {
  TAVORIN_TRY(event, event_arg(r));
  TAVORIN_TRY(target, bridge::arg<bridge::EventRecipient>(r, "target"));
  TAVORIN_TRY(handler, bridge::arg<uint32_t>(r, "handler"));
  const std::string& label = r.webview_label;
  if (!app.registry().webview(label)) return fail(std::string(kWebviewNotFound));
  auto still_current = [&app, &label, document = r.document] {
    return app.documents().current(label) == document;
  };
  if (!still_current()) return fail(std::string(kDocumentGone));
  const uint32_t id = app.events().next_id();
  run_document_script(app, label, r.document, listen_script(event, id, target, handler));
  // Checked again where a new document's clean-up cannot slip in between:
  // either the listener is refused here, or it is in place before that
  // clean-up drops it.
  if (!app.events().add_page_listener(label, event, target, id, r.document, still_current))
    return fail(std::string(kDocumentGone));
  // The web view may have gone meanwhile, its listeners dropped before this
  // one was added: then this one goes too.
  if (!app.registry().webview(label)) {
    app.events().remove_page_listener(event, id);
    return fail(std::string(kWebviewNotFound));
  }
  return json_value(id);
}

Outcome unlisten(bridge::App& app, const access::AuthorisedRequest& r) {
  TAVORIN_TRY(event, event_arg(r));
  TAVORIN_TRY(id, bridge::arg<uint32_t>(r, "eventId"));
  app.events().remove_page_listener(event, id);
  return null_value();
}

Outcome emit(bridge::App& app, const access::AuthorisedRequest& r) {
  TAVORIN_TRY(event, event_arg(r));
  TAVORIN_TRY(payload, payload_arg(r));
  return done(emit_event(app, event, std::move(payload)));
}

Outcome emit_to(bridge::App& app, const access::AuthorisedRequest& r) {
  TAVORIN_TRY(target, bridge::arg<bridge::EventRecipient>(r, "target"));
  TAVORIN_TRY(event, event_arg(r));
  TAVORIN_TRY(payload, payload_arg(r));
  return done(emit_event_to(app, target, event, std::move(payload)));
}

}  // namespace

bridge::CommandFamily event_family() {
  CommandTable t;
  t["listen"] = {listen, Run::Pool};
  t["unlisten"] = {unlisten, Run::Pool};
  t["emit"] = {emit, Run::Pool};
  t["emit_to"] = {emit_to, Run::Pool};

  bridge::CommandFamily family;
  family.name = "event";
  family.handler = table_handler(std::move(t));
  family.page_script = std::string(families::scripts::event);
  family.setup = [](bridge::App& app, const nlohmann::json&) -> Result<void> {
    // The dispatcher goes into the core script of every page prepared from
    // now on.
    app.state().put(std::make_shared<bridge::EventDispatcherScript>(
        bridge::EventDispatcherScript{std::string(families::scripts::event_dispatcher)}));
    return {};
  };
  // A new document starts with an empty listener table: the listeners of
  // the page before it can never run again, so they go.
  family.on_page_load = [](bridge::App& app, const std::string& webview_label) {
    app.events().drop_page_listeners(webview_label);
  };
  return family;
}

}  // namespace tavorin::families
