// What the page may use of the user's: the engine's permission requests,
// handed to the application by kind, and the origins granted notifications
// from the start.
#include <algorithm>
#include <memory>

#include "platform/gtk/gtk_backend.h"

namespace tavorin::platform::gtkbackend {

namespace {

// The kinds the request asks for; none for requests left to the engine's
// own default (pointer lock, device labels, media keys, storage access).
std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::Location};
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::Notifications};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::ClipboardRead};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media))
      return {PermissionKind::ScreenCapture};
    std::vector<PermissionKind> kinds;
    if (webkit_user_media_permission_is_for_video_device(media))
      kinds.push_back(PermissionKind::Camera);
    if (webkit_user_media_permission_is_for_audio_device(media))
      kinds.push_back(PermissionKind::Microphone);
    return kinds;
  }
  return {};
}

// The serialised origin of a URL as the engine sees it; "null" for one
// without (data:, opaque origins).
std::string origin_of(const char* uri) {
  std::string out = "null";
  if (WebKitSecurityOrigin* origin = uri ? webkit_security_origin_new_for_uri(uri) : nullptr) {
    gchar* text = webkit_security_origin_to_string(origin);
    if (text && *text) out = text;
    g_free(text);
    webkit_security_origin_unref(origin);
  }
  return out;
}

// The engine's permissions policy keeps frames of other origins from
// asking for these unless the document lets them in (an allow attribute),
// as it would let in a script of theirs: there the document is the asker.
// For the others any frame may ask, and the engine does not say which did.
bool guarded_by_policy(PermissionKind kind) {
  return kind == PermissionKind::Location || kind == PermissionKind::Camera ||
         kind == PermissionKind::Microphone || kind == PermissionKind::ScreenCapture;
}

// One request waiting for its answer: the first answer counts, and one
// never given denies it once nothing holds it any more.
class PendingPermission {
 public:
  explicit PendingPermission(WebKitPermissionRequest* request)
      : request_(WEBKIT_PERMISSION_REQUEST(g_object_ref(request))) {}
  ~PendingPermission() {
    answer(false);
    g_object_unref(request_);
  }
  PendingPermission(const PendingPermission&) = delete;
  PendingPermission& operator=(const PendingPermission&) = delete;

  void answer(bool allow) {
    if (answered_) return;
    answered_ = true;
    if (allow)
      webkit_permission_request_allow(request_);
    else
      webkit_permission_request_deny(request_);
  }

 private:
  WebKitPermissionRequest* request_;
  bool answered_ = false;
};

}  // namespace

gboolean GtkWeb::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                       gpointer data) {
  auto* self = static_cast<GtkWeb*>(data);
  std::vector<PermissionKind> kinds = kinds_of(request);
  if (kinds.empty()) return FALSE;
  auto pending = std::make_shared<PendingPermission>(request);
  if (!self->spec_.on_permission) return TRUE;  // denied as `pending` goes
  PermissionRequest asked;
  asked.origin = self->document_origin_;
  for (PermissionKind kind : kinds)
    if (!guarded_by_policy(kind)) asked.frame_origins = self->frame_origins_;
  asked.kinds = std::move(kinds);
  auto handler = self->spec_.on_permission;
  handler(asked, [pending](bool allow) { pending->answer(allow); });
  return TRUE;
}

namespace {

void forget_window(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<GtkWin>*>(data); }

// The user clicked the notification: the engine tells the page; the window
// that showed it comes forward, out of its minimised state.
void notification_clicked(WebKitNotification*, gpointer data) {
  auto window = static_cast<std::weak_ptr<GtkWin>*>(data)->lock();
  if (!window || !window->alive()) return;
  (void)window->unminimize();
  (void)window->set_focus();
}

}  // namespace

// The engine sends the notification to the desktop's notification service
// itself, under the application's name with its desktop entry's id (the
// program name), and tells the page when the service reports it clicked or
// closed; the shell only adds the window coming forward.
gboolean GtkWeb::on_show_notification(WebKitWebView*, WebKitNotification* notification,
                                      gpointer data) {
  auto* self = static_cast<GtkWeb*>(data);
  g_signal_connect_data(notification, "clicked", G_CALLBACK(notification_clicked),
                        new std::weak_ptr<GtkWin>(self->window_.weak_from_this()), forget_window,
                        GConnectFlags(0));
  return FALSE;
}

void GtkWeb::connect_permissions() {
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "show-notification", G_CALLBACK(on_show_notification), this);
  // Ahead of the policy handler that decides, which may end the emission.
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_frame_response), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_frame_document), this);
}

// Every sub-frame document comes through the response policy; frames
// without a response of their own (about:blank, srcdoc) have their
// creator's origin, which is already among them.
gboolean GtkWeb::on_frame_response(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWeb*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
  std::string origin = origin_of(answer ? webkit_uri_response_get_uri(answer) : nullptr);
  auto& seen = self->frame_origins_;
  // A document with more frames of other origins than this is refused all
  // the same: one is enough.
  if (seen.size() < kMaxFrameOrigins && std::find(seen.begin(), seen.end(), origin) == seen.end())
    seen.push_back(std::move(origin));
  return FALSE;
}

// The web view's URI is the one being loaded from the moment a load starts
// or is redirected, while the document before it still shows and may still
// ask: the asker is the document that committed last.
void GtkWeb::on_frame_document(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<GtkWeb*>(data);
  self->frame_origins_.clear();
  self->document_origin_ = origin_of(webkit_web_view_get_uri(view));
}

void GtkRuntime::on_notification_permissions(WebKitWebContext* context, gpointer data) {
  auto* self = static_cast<GtkRuntime*>(data);
  GList* allowed = nullptr;
  for (const std::string& origin : self->options_.notification_origins)
    if (WebKitSecurityOrigin* o = webkit_security_origin_new_for_uri(origin.c_str()))
      allowed = g_list_prepend(allowed, o);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace tavorin::platform::gtkbackend
