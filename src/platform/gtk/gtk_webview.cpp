#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/gtk_backend.h"
#include "support/url.h"

namespace tavorin::platform::gtkbackend {

namespace {

// Unpacks 0xRRGGBBAA, alpha in the lowest byte, into GDK's 0 to 1 range: 0xff000080 becomes red
// 1.0, green and blue 0, alpha 128/255, about 0.5. No value means opaque white.
GdkRGBA to_rgba(std::optional<uint32_t> rgba) {
  uint32_t v = rgba.value_or(0xffffffffu);
  return GdkRGBA{((v >> 24) & 0xff) / 255.0, ((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0,
                 (v & 0xff) / 255.0};
}

// The frame URL of a posted string whose body is more UTF-16 units long
// than the bound, read with the engine's own string methods; nullopt for
// any other string.
std::optional<std::string> frame_of_long_message(JSCValue* posted) {
  // Takes over the reference it is given and releases it. A missing value reads as -1, which both
  // checks below treat as "not a long message".
  auto number = [](JSCValue* v) {
    const double d = v ? jsc_value_to_double(v) : -1;
    if (v) g_object_unref(v);
    return d;
  };
  const double length = number(jsc_value_object_get_property(posted, "length"));
  // Written as a negated "greater than" so that NaN, for which every comparison is false, also
  // ends here.
  if (!(length > double(kMaxRequestBody))) return std::nullopt;
  const double line_end =
      number(jsc_value_object_invoke_method(posted, "indexOf", G_TYPE_STRING, "\n", G_TYPE_NONE));
  // The body is what follows the line feed, hence the extra 1. With the line feed at index 20, a
  // length of 21 plus the bound is a body of exactly the bound and goes the ordinary way; one unit
  // more is too long.
  if (line_end < 0 || !(length - line_end - 1 > double(kMaxRequestBody))) return std::nullopt;
  // Only the part before the line feed is cut out and converted, so the long body itself never
  // leaves the engine.
  JSCValue* frame = jsc_value_object_invoke_method(posted, "slice", G_TYPE_INT, 0, G_TYPE_INT,
                                                   int(line_end), G_TYPE_NONE);
  if (!frame) return std::nullopt;
  char* text = jsc_value_to_string(frame);
  g_object_unref(frame);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Alt+Left and Alt+Right: the engine takes them for scrolling when the page
// leaves them, so they never come back to the window as the other keys the
// shell binds do. A script of the shell's world (the page can neither see nor
// reach it, nor post to its handler) watches the top document's trusted
// keydown and, once every listener of the page has had the event, asks for
// the history step unless the page cancelled it. It shares the world with the
// shell's other scripts, since each world is a global object of its own in
// every page.
constexpr const char* kHistoryKeyHandler = "historyKey";
constexpr const char* kHistoryKeyScript = R"js((() => {
  "use strict";
  const handler = window.webkit.messageHandlers.historyKey;
  addEventListener("keydown", (event) => {
    if (!event.isTrusted || !event.altKey || event.ctrlKey || event.shiftKey || event.metaKey)
      return;
    const step = { ArrowLeft: "back", ArrowRight: "forward" }[event.key];
    if (!step) return;
    setTimeout(() => { if (!event.defaultPrevented) handler.postMessage(step); }, 0);
  }, true);
})();)js";

}  // namespace

GtkWeb::GtkWeb(GtkRuntime& runtime, GtkWin& window, WebViewSpec spec)
    : runtime_(runtime), window_(window), spec_(std::move(spec)) {
  content_ = webkit_user_content_manager_new();
  for (const std::string& source : spec_.user_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }
  // The shell's own scripts, the history keys' among them, and their handlers
  // all live in the shell's world.
  const char* world = spec_.script_world.c_str();
  auto add_to_world = [this, world](const char* source) {
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  };
  auto handle_in_world = [this, world](const std::string& name, GCallback callback) {
    std::string signal = "script-message-received::" + name;
    g_signal_connect(content_, signal.c_str(), callback, this);
    webkit_user_content_manager_register_script_message_handler_in_world(content_, name.c_str(),
                                                                         world);
  };
  for (const std::string& source : spec_.world_scripts) add_to_world(source.c_str());
  add_to_world(kHistoryKeyScript);
  handle_in_world(kHistoryKeyHandler, G_CALLBACK(on_history_key));
  // Registered in the shell's world only: a handler of the page's world
  // would be reachable from every frame, and the signal does not say which
  // frame posted.
  if (!spec_.message_handler.empty())
    handle_in_world(spec_.message_handler, G_CALLBACK(on_script_message));

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", gboolean(spec_.devtools), "enable-fullscreen", TRUE,
      "enable-media", TRUE, "media-playback-requires-user-gesture", FALSE,
      // Every window.open must reach the new-window policy, gesture or not.
      "javascript-can-open-windows-automatically", TRUE,
      // A page the engine kept and shows again on going back comes back without
      // a document start, under a commit that replaces, for the bridge, the
      // document it was: its listeners, channels and close guard would be gone
      // while the page still counts on them. Going back loads it afresh.
      "enable-page-cache", FALSE, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", runtime_.context(),
                                       "user-content-manager", content_, "settings", settings,
                                       nullptr));
  g_object_ref_sink(view_);
  g_object_unref(settings);
  g_object_set_data(G_OBJECT(view_), "tavorin-web", this);

  connect_permissions();
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), this);
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(on_resource_load_started), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  if (spec_.zoom_hotkeys)
    g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key_press), this);
  watch_responsiveness();
}

void GtkWeb::load() {
  if (!spec_.url.empty()) webkit_web_view_load_uri(view_, spec_.url.c_str());
}

// forget_widget() comes first because it still uses both objects; the references are released only
// after that.
GtkWeb::~GtkWeb() {
  forget_widget();
  if (view_) g_object_unref(view_);
  if (content_) g_object_unref(content_);
}

void GtkWeb::forget_widget() {
  if (gone_) return;
  gone_ = true;
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_set_data(G_OBJECT(view_), "tavorin-web", nullptr);
  probe_.reset();
}

void GtkWeb::end_page(bool answers) {
  forget_widget();
  if (!answers) webkit_web_view_terminate_web_process(view_);
}

void GtkWeb::release_view() {
  forget_widget();
  if (view_) g_object_unref(view_);
  view_ = nullptr;
}

// Scheme names compare without regard to case, and the first match wins. The pointer leads into
// spec_.schemes and is good only until that table changes, so a caller copies the handler before
// running it.
const SchemeHandler* GtkWeb::scheme_handler(const std::string& scheme) const {
  for (auto& [name, handler] : spec_.schemes)
    if (g_ascii_strcasecmp(name.c_str(), scheme.c_str()) == 0) return &handler;
  return nullptr;
}

// Falls back to the spec's start URL when the view is gone or has no URL yet.
std::string GtkWeb::url() const {
  const char* uri = gone_ ? nullptr : webkit_web_view_get_uri(view_);
  return uri ? uri : spec_.url;
}

void GtkWeb::evaluate_script(const std::string& script) {
  if (gone_) return;
  if (script.size() >= kLargeBlock) runtime_.large_block_used();  // a large call's answer
  webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

PhysicalPosition GtkWeb::position() const {
  if (gone_) return {};
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  int x = 0, y = 0;
  // An unrealized view has no place in the window yet, and the position stays 0, 0.
  if (top && gtk_widget_get_realized(GTK_WIDGET(view_)))
    gtk_widget_translate_coordinates(GTK_WIDGET(view_), top, 0, 0, &x, &y);
  int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(view_)));
  // GTK counts in logical pixels: at scale 2, an offset of 10, 40 is answered as 20, 80.
  return {x * scale, y * scale};
}

PhysicalSize GtkWeb::size() const {
  if (gone_) return {};
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
  if (!gtk_widget_get_realized(GTK_WIDGET(view_)) || a.width <= 1 || a.height <= 1)
    return window_.inner_size();  // not laid out yet: the size it will get
  int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(view_)));
  return {uint32_t(a.width * scale), uint32_t(a.height * scale)};
}

// The panel runs a loop of its own until it is answered, and the page's
// further calls arrive inside that loop: a page calling print() over and
// over would stack panels, each holding a worker. As in a browser, a call
// while the panel is up does nothing. The mark is on the view, which the
// operation keeps alive: this object may be gone once the panel returns.
Result<void> GtkWeb::print() {
  if (gone_) return fail("webview not found");
  static constexpr const char* kPrinting = "tavorin-printing";
  if (g_object_get_data(G_OBJECT(view_), kPrinting)) return {};
  WebKitPrintOperation* op = webkit_print_operation_new(view_);
  WebKitWebView* view = view_;
  g_object_set_data(G_OBJECT(view), kPrinting, GINT_TO_POINTER(1));
  webkit_print_operation_run_dialog(op, window_.gtk_window());
  g_object_set_data(G_OBJECT(view), kPrinting, nullptr);
  g_object_unref(op);
  return {};
}

void GtkWeb::reload() {
  if (!gone_) webkit_web_view_reload(view_);
}

void GtkWeb::load(const std::string& url) {
  if (!gone_) webkit_web_view_load_uri(view_, url.c_str());
}

// The engine's own way to show content for a URL that did not load: the web
// view keeps that URL as its own and a reload loads it, while the document
// itself is the mark's about:blank URL and has no part in the page's origin.
// Such a load asks no navigation policy; its commit is known by that URL.
void GtkWeb::show_own_page(const std::string& html, const std::string& url) {
  if (gone_) return;
  webkit_web_view_load_alternate_html(view_, html.c_str(), url.c_str(),
                                      own_mark_.base_url().c_str());
}

// The end comes back through on_process_terminated() marked as requested, which keeps the
// automatic reload there from undoing it.
void GtkWeb::terminate_web_process() {
  if (!gone_) webkit_web_view_terminate_web_process(view_);
}

Result<void> GtkWeb::set_zoom(double level) {
  if (gone_) return fail("webview not found");
  // Refuses zero, negative levels and NaN. The accepted level is kept in zoom_, from which the
  // zoom keys take their next step.
  if (!(level > 0)) return fail("invalid zoom level");
  zoom_ = level;
  webkit_web_view_set_zoom_level(view_, level);
  return {};
}

Result<void> GtkWeb::set_focus() {
  if (gone_) return fail("webview not found");
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

Result<void> GtkWeb::set_visible(bool visible) {
  if (gone_) return fail("webview not found");
  gtk_widget_set_visible(GTK_WIDGET(view_), visible);
  return {};
}

Result<void> GtkWeb::set_background_color(std::optional<uint32_t> rgba) {
  if (gone_) return fail("webview not found");
  GdkRGBA color = to_rgba(rgba);
  webkit_web_view_set_background_color(view_, &color);
  return {};
}

// Works on the context's data and not the view's, so it needs no gone_ check and affects every web
// view sharing that context. A time span of 0 means data of any age. The clearing goes on after
// this returns, and its outcome is not reported.
Result<void> GtkWeb::clear_browsing_data() {
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(runtime_.context());
  webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
  return {};
}

void GtkWeb::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               gpointer data) {
  auto* self = static_cast<GtkWeb*>(data);
  // Only the shell world's scripts reach the handler; they post the frame's
  // URL, a line feed (which a serialised URL never holds) and the body.
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  // A body of more UTF-16 units than the bound has at least as many UTF-8
  // bytes: it is refused without the UTF-8 copy of the whole text being made.
  if (auto long_body = frame_of_long_message(value)) {
    ScriptMessage message;
    message.frame_url = std::move(*long_body);
    message.body_too_large = true;
    auto handler = self->spec_.on_message;
    if (handler) handler(std::move(message));
    return;
  }
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize n = 0;
  const char* p = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  std::string_view posted(p ? p : "", n);
  size_t line_end = posted.find('\n');
  if (line_end == std::string_view::npos) {
    g_bytes_unref(bytes);
    return;
  }
  ScriptMessage message;
  message.frame_url.assign(posted.substr(0, line_end));
  std::string_view body = posted.substr(line_end + 1);
  // An over-long text is refused unread: nothing of it is copied again, and
  // the engine's copy goes with the bytes below.
  if (body.size() > kMaxRequestBody)
    message.body_too_large = true;
  else
    message.body.assign(body);
  g_bytes_unref(bytes);
  if (n >= kLargeBlock) self->runtime_.large_block_used();
  auto handler = self->spec_.on_message;  // may outlive a handler that replaces itself
  if (handler) handler(std::move(message));
}

void GtkWeb::on_history_key(WebKitUserContentManager*, WebKitJavascriptResult* result,
                            gpointer data) {
  auto* self = static_cast<GtkWeb*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  char* step = jsc_value_to_string(value);
  if (g_strcmp0(step, "back") == 0) {
    webkit_web_view_go_back(self->view_);
  } else if (g_strcmp0(step, "forward") == 0) {
    webkit_web_view_go_forward(self->view_);
  }
  g_free(step);
}

bool GtkWeb::engine_loads(const char* uri) const {
  const char* scheme = g_uri_peek_scheme(uri);  // interned, lower case
  if (!scheme) return true;                     // not for us to judge: the engine's
  static constexpr const char* kEngineSchemes[] = {"http",       "https",    "file",
                                                   "data",       "blob",     "about",
                                                   "javascript", "resource", "webkit-pdfjs-viewer"};
  bool loads = scheme_handler(scheme) != nullptr;
  for (const char* known : kEngineSchemes) loads = loads || std::strcmp(scheme, known) == 0;
  return loads;
}

NewWindowDecision GtkWeb::decide_new_window(const char* uri) {
  // Judged by the URL Standard, as the engine made it: GLib's stricter
  // parser refuses a '%' that starts no escape ("?off=50%"), which the
  // standard and the engine keep as it is.
  if (!uri || !*uri || !url::parse(uri)) return NewWindowDecision::Deny;
  if (!spec_.on_new_window) return NewWindowDecision::Deny;
  auto handler = spec_.on_new_window;
  return handler(uri, WindowFeatures{});
}

// The page gets no window in any case; what matters here is that the handler is asked once per
// opening. When on_decide_policy() has let the same URL through, allowed_uri_ holds it and the
// question is skipped; clearing it makes a later opening of that URL count as new.
GtkWidget* GtkWeb::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<GtkWeb*>(data);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && !self->allowed_uri_.empty() && self->allowed_uri_ == uri) {
    // Already decided by the new-window policy decision that led here.
    self->allowed_uri_.clear();
    return nullptr;
  }
  self->decide_new_window(uri);
  // No decision gives the page a window: Allow and Create have nothing this
  // backend could hand back, and Deny opens nothing.
  return nullptr;
}

gboolean GtkWeb::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWeb*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (auto allows = self->spec_.on_navigation; allows && !allows(uri ? uri : "")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // The engine would start loading a URL it has no handler for, which
    // stops the page's own requests, and only then fail: such a navigation
    // is refused before it starts, and the page stays as it was.
    if (uri && !self->engine_loads(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;  // WebKit's own decision
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The engine drops a document it cannot show without a word; as a
    // download it is refused like any other, and the user is told. An HTTP
    // error's body is no file the user asked for.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
    const guint status = answer ? webkit_uri_response_get_status_code(answer) : 0;
    if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
        !webkit_response_policy_decision_is_mime_type_supported(response) &&
        (status == 0 || (status >= 200 && status < 300))) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (self->decide_new_window(uri) == NewWindowDecision::Deny) {
    webkit_policy_decision_ignore(decision);
  } else {
    self->allowed_uri_ = uri ? uri : "";
    webkit_policy_decision_use(decision);
  }
  return TRUE;
}

void GtkWeb::on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   gpointer data) {
  auto* self = static_cast<GtkWeb*>(data);
  const bool by_request = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
  self->own_shown_ = false;  // its document is gone
  self->probe_->process_ended();
  // Once the loop has ended, the engine is being let go. A session that ends
  // sends its termination to the engine's processes as it does to the
  // program, and recovering one then would start a web process and ask for
  // the page again for a program on its way out.
  if (self->runtime_.quitting()) return;
  if (auto ended = self->spec_.on_process_ended) {
    ended(by_request);
  } else if (!by_request) {
    webkit_web_view_reload(view);
  }
}

// The main resource is the main frame's document: the engine takes it as the
// web view's own as its request starts, and the request says its method.
void GtkWeb::on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource,
                                      WebKitURIRequest* request, gpointer) {
  if (resource != webkit_web_view_get_main_resource(view)) return;  // a frame's or a part's
  auto sent =
      +[](WebKitWebResource*, WebKitURIRequest* request, WebKitURIResponse*, gpointer view) {
        auto* self = static_cast<GtkWeb*>(g_object_get_data(G_OBJECT(view), "tavorin-web"));
        if (!self) return;
        const char* uri = webkit_uri_request_get_uri(request);
        const char* method = webkit_uri_request_get_http_method(request);
        self->main_request_.sent(uri ? uri : "", method ? method : "", true);
      };
  sent(resource, request, nullptr, view);
  // Redirects send the request anew, and may change its method.
  g_signal_connect_object(resource, "sent-request", G_CALLBACK(sent), view, GConnectFlags(0));
}

void GtkWeb::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWeb*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->load_committed_ = self->load_reported_ = false;
    return;
  }
  if (event == WEBKIT_LOAD_FINISHED) {
    if (!self->load_committed_ && !self->load_reported_) self->report_dropped(nullptr);
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  self->probe_->alive();
  self->load_committed_ = true;
  // What committed is told by the document itself, not by which load was
  // asked for last.
  WebKitWebResource* main = webkit_web_view_get_main_resource(view);
  const char* document = main ? webkit_web_resource_get_uri(main) : nullptr;
  self->own_shown_ = document && self->own_mark_.marks(document);
  if (!self->spec_.on_page_load) return;
  const char* uri = webkit_web_view_get_uri(view);
  auto loaded = self->spec_.on_page_load;
  loaded(uri ? uri : "");
}

namespace {

bool network_available() {
  return g_network_monitor_get_network_available(g_network_monitor_get_default());
}

// The engine passes the network stack's own errors through: GIO's and the
// resolver's, or its own network domain for what it finds itself.
std::optional<LoadFailure::Kind> failure_kind(const GError* error) {
  using Kind = LoadFailure::Kind;
  if (!error) return Kind::Other;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return std::nullopt;
    if (error->code == WEBKIT_NETWORK_ERROR_TRANSPORT || error->code == WEBKIT_NETWORK_ERROR_FAILED)
      return Kind::Unreachable;
    return Kind::Other;
  }
  // A navigation refused or turned into a download, a plug-in: nothing the
  // user needs a page for.
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR)
    return std::nullopt;
  if (error->domain == G_RESOLVER_ERROR) return Kind::NoSuchHost;
  // The handshake itself failed; a certificate that was refused comes as
  // load-failed-with-tls-errors instead.
  if (error->domain == G_TLS_ERROR) return Kind::Handshake;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return std::nullopt;
      case G_IO_ERROR_TIMED_OUT:
        return Kind::TimedOut;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return Kind::NoSuchHost;
      default:
        return Kind::Unreachable;
    }
  }
  return Kind::Other;
}

// The flags are a bit mask, so one certificate can yield several problems: expired and for the
// wrong host gives WrongHost, then Expired. The order is that of the tests below. A flag without a
// counterpart here gives Other, so the list is never empty.
std::vector<LoadFailure::TlsProblem> tls_problems(GTlsCertificateFlags flags) {
  using P = LoadFailure::TlsProblem;
  std::vector<P> out;
  if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) out.push_back(P::UnknownIssuer);
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) out.push_back(P::WrongHost);
  if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED) out.push_back(P::NotYetValid);
  if (flags & G_TLS_CERTIFICATE_EXPIRED) out.push_back(P::Expired);
  if (flags & G_TLS_CERTIFICATE_REVOKED) out.push_back(P::Revoked);
  if (flags & G_TLS_CERTIFICATE_INSECURE) out.push_back(P::Insecure);
  if (out.empty()) out.push_back(P::Other);
  return out;
}

}  // namespace

bool GtkWeb::report_failure(LoadFailure failure) {
  load_reported_ = true;
  auto handler = spec_.on_load_failed;
  if (!handler) return false;
  // A URL that is not the main resource's last request has no known method:
  // it counts as no GET, so nothing is sent again by itself.
  failure.method = main_request_.method_of(failure.url);
  failure.network_available = network_available();
  return handler(failure);
}

void GtkWeb::report_dropped(const char* uri) {
  load_reported_ = true;
  if (auto dropped = spec_.on_load_dropped) dropped(uri ? uri : "");
}

gboolean GtkWeb::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                gpointer data) {
  auto* self = static_cast<GtkWeb*>(data);
  // The document had committed, and may have run and been typed into, when
  // the rest of it failed to come (a server that went away mid-answer): what
  // came stays, as a browser keeps it, and neither the engine's text nor a
  // page of the shell's takes its place.
  if (event == WEBKIT_LOAD_COMMITTED) return TRUE;
  if (self->tls_declined_) {
    self->tls_declined_ = false;
    self->load_reported_ = true;
    return FALSE;
  }
  // A link to a scheme the engine has no handler for: the page stays as it
  // is (the engine loaded nothing), and the engine's error text, which
  // would take the page's place, is never shown.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)) {
    self->report_dropped(uri);
    return TRUE;
  }
  auto kind = failure_kind(error);
  if (!kind || !uri) {
    self->report_dropped(uri);
    return FALSE;
  }
  LoadFailure failure;
  failure.kind = *kind;
  failure.url = uri;
  return self->report_failure(std::move(failure)) ? TRUE : FALSE;
}

gboolean GtkWeb::on_load_failed_tls(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                    GTlsCertificateFlags errors, gpointer data) {
  auto* self = static_cast<GtkWeb*>(data);
  if (!uri) return FALSE;
  LoadFailure failure;
  failure.kind = LoadFailure::Kind::Tls;
  failure.url = uri;
  failure.tls_problems = tls_problems(errors);
  if (self->report_failure(std::move(failure))) return TRUE;
  self->tls_declined_ = true;  // the engine's load-failed comes next
  return FALSE;
}

void GtkWeb::on_responsive(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWeb*>(data);
  const bool responsive = webkit_web_view_get_is_web_process_responsive(self->view_);
  if (!responsive && self->dialog_up()) return;
  self->probe_->engine_changed(responsive);
}

// Downloads are never saved, so the menu offers none.
gboolean GtkWeb::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                 WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        break;
    }
  }
  g_list_free(items);
  return FALSE;  // the engine shows what is left
}

// Zooms in steps of a tenth, each multiplying the last level: 1.0, 1.1, 1.21. The result is held
// between 0.2 and 5.0, so a step from 4.8 ends at 5.0 and not 5.28. TRUE keeps a handled key from
// reaching the page.
gboolean GtkWeb::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<GtkWeb*>(data);
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_plus:
    // On many layouts plus is Shift and the equals key, so equals alone counts as well.
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      (void)self->set_zoom(std::min(5.0, self->zoom_ * 1.1));
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      (void)self->set_zoom(std::max(0.2, self->zoom_ / 1.1));
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      (void)self->set_zoom(1.0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace tavorin::platform::gtkbackend
