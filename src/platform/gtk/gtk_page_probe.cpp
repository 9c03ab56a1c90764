// The web view's own check of whether its page answers (page_probe.h): an
// evaluation of a trivial expression, made as the user clicks or types in
// the page. The page's scripts run on the thread that evaluates it, so a
// page caught in a loop leaves it unanswered.
#include "platform/gtk/gtk_backend.h"

namespace tavorin::platform::gtkbackend {

void GtkWeb::watch_responsiveness() {
  PageProbe::Hooks hooks;
  hooks.ask = [this](uint64_t check) {
    // The answer finds this object again through its web view, or finds it
    // gone. Any end counts as an answer, an error too: a web process that
    // ended is told of by its own signal, and its checks no longer count then.
    ask_page(view_, [view = view_, check] {
      GtkWeb* self = GtkRuntime::web_for(view);
      if (self && self->probe_) self->probe_->answered(check);
    });
  };
  hooks.visible = [this] {
    return !gone_ && gtk_widget_get_mapped(GTK_WIDGET(view_)) && !window_.is_minimized() &&
           !dialog_up();
  };
  hooks.report = [this](bool responsive) {
    if (auto changed = spec_.on_responsive_changed) changed(responsive);
  };
  probe_ = std::make_unique<PageProbe>(runtime_, std::move(hooks));
  // Before the web view's own handlers, which take the event; the probe
  // only looks.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_input), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_input), this);
}

gboolean GtkWeb::on_input(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<GtkWeb*>(data);
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_KEY_PRESS) self->probe_->input();
  return FALSE;
}

// The engine draws its script dialogs inside the web view, as internal
// children, which only forall names: event boxes, unlike the other internal
// children it may have (the text view that reads key bindings, a docked
// inspector's web view).
bool GtkWeb::dialog_up() const {
  if (gone_) return false;
  bool up = false;
  gtk_container_forall(
      GTK_CONTAINER(view_),
      [](GtkWidget* child, gpointer data) {
        if (GTK_IS_EVENT_BOX(child) && gtk_widget_get_visible(child))
          *static_cast<bool*>(data) = true;
      },
      &up);
  return up;
}

void ask_page(WebKitWebView* view, std::function<void()> answered) {
  webkit_web_view_evaluate_javascript(
      view, "0", -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> answered(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
          g_object_unref(value);
        g_clear_error(&error);
        (*answered)();
      },
      new std::function<void()>(std::move(answered)));
}

}  // namespace tavorin::platform::gtkbackend
