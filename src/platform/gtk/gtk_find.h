#pragma once
// Internal to the GTK backend: the window's find bar, below the web view.
// It is the window's own widget, not part of the page: no page script sees,
// opens or fills it. Each text typed is looked for at once, without regard
// to case and round the document's end; the engine highlights every match.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/find_count.h"

namespace tavorin::platform::gtkbackend {

class FindBar {
 public:
  // Built hidden, at the bottom of the window's box.
  FindBar(WebKitWebView* view, GtkBox* box);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Shows the bar with the keyboard in its field, its text selected.
  void open();
  // Hides the bar and the highlight; the keyboard goes back to the page.
  void close();
  bool is_open() const;
  // The next or previous match (the bar's Enter and F3); with none to step
  // through, the field's text is looked for anew.
  void step(bool forward);

 private:
  static void on_changed(GtkEditable*, gpointer);
  static gboolean on_key(GtkWidget*, GdkEventKey*, gpointer);
  static void on_next(GtkButton*, gpointer);
  static void on_previous(GtkButton*, gpointer);
  static void on_close(GtkButton*, gpointer);
  static void on_found(WebKitFindController*, guint, gpointer);
  static void on_not_found(WebKitFindController*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  void search();
  void show_count();

  WebKitWebView* view_;               // a reference of our own
  WebKitFindController* controller_;  // the view's
  GtkWidget* bar_;                    // the widgets are the window's
  GtkWidget* entry_;
  GtkWidget* label_;
  GtkWidget* buttons_[3];  // previous, next, close
  FindCount count_;
};

}  // namespace tavorin::platform::gtkbackend
