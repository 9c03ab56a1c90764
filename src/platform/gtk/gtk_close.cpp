// Closing a window the user asked to close, and quitting: the page's
// beforeunload runs first (the engine's try-close), so that a form with
// unsaved input can ask before it is thrown away. The engine's leave-page
// dialog asks the user; the window goes when the engine says the page let it
// ("close" on the web view). A signal cannot ask anyone and never comes here.
#include <chrono>
#include <memory>

#include "platform/gtk/gtk_backend.h"

namespace tavorin::platform::gtkbackend {

namespace {

// A page that has neither let the window go nor asked the user this long
// after it was asked hangs in its beforeunload, and does not hold the window.
constexpr std::chrono::seconds kCloseAnswerWait{2};

}  // namespace

void GtkWin::connect_close() {
  g_signal_connect(web_->view(), "close", G_CALLBACK(on_page_close), this);
  g_signal_connect(web_->view(), "script-dialog", G_CALLBACK(on_script_dialog), this);
}

bool GtkWin::ask_page_before_quit() {
  if (!window_ || !web_) return false;
  // A page the engine already finds not answering is not waited for.
  if (!webkit_web_view_get_is_web_process_responsive(web_->view())) return false;
  if (close_confirming_) return true;  // it let the window go already
  // The page asked the user before: it is asked again (the user may have
  // chosen to stay), and may ask again, for as long as the user likes.
  if (!closing_ || !leave_dialog_shown_) {
    closing_ = true;
    leave_dialog_shown_ = false;
    if (close_timer_) runtime_.cancel_timer(close_timer_);
    std::weak_ptr<GtkWin> weak = weak_from_this();
    close_timer_ = runtime_.start_timer(kCloseAnswerWait, [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->close_timer_ = 0;
      if (self->closing_ && !self->leave_dialog_shown_) self->page_let_go(false);
    });
  }
  webkit_web_view_try_close(web_->view());
  return true;
}

void GtkWin::close_asking_page() {
  if (!window_) return;
  if (ask_page_before_quit()) return;
  // Not asked: it does not answer, and its process goes with its window.
  if (web_) web_->end_page(false);
  auto keep = shared_from_this();
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void GtkWin::page_let_go(bool answered) {
  if (!window_) return;
  closing_ = close_confirming_ = false;
  if (close_timer_) runtime_.cancel_timer(close_timer_);
  close_timer_ = 0;
  // A web process caught in a script never sees its page go: it is ended,
  // or it would outlive the program.
  if (!answered && web_) web_->end_page(false);
  auto keep = shared_from_this();
  GtkRuntime& runtime = runtime_;
  gtk_widget_destroy(GTK_WIDGET(window_));
  runtime.page_let_go();
}

void GtkWin::on_page_close(WebKitWebView* view, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  // The engine also says so for a page's own window.close(), which closes
  // nothing here: only a close the user asked for goes on.
  if (!self->closing_ || self->close_confirming_) return;
  // The engine says so as well when the page has not answered in time; such
  // a page's process would outlive the program. The page is asked once more,
  // briefly: one that answers ends its process by itself with its page.
  self->close_confirming_ = true;
  if (self->close_timer_) self->runtime_.cancel_timer(self->close_timer_);
  std::weak_ptr<GtkWin> weak = self->weak_from_this();
  self->close_timer_ = self->runtime_.start_timer(kCloseAnswerWait, [weak] {
    if (auto self = weak.lock()) {
      self->close_timer_ = 0;
      if (self->close_confirming_) self->page_let_go(false);
    }
  });
  ask_page(view, [weak] {
    auto self = weak.lock();
    if (self && self->close_confirming_) self->page_let_go(true);
  });
}

gboolean GtkWin::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* self = static_cast<GtkWin*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    self->leave_dialog_shown_ = true;
  return FALSE;  // the engine's own dialog asks
}

void GtkRuntime::quit_asking_pages() {
  bool asked = false;
  for (auto& w : std::vector(windows_))
    if (w->alive() && w->ask_page_before_quit()) asked = true;
  quit_asked_ = asked;
  if (!asked) exit(0);
}

void GtkRuntime::page_let_go() {
  if (!quit_asked_) return;
  for (auto& w : windows_)
    if (w->alive() && w->page_asked_to_close()) return;
  exit(0);
}

}  // namespace tavorin::platform::gtkbackend
