// The bar above a window's web view (a GtkInfoBar): what the shell has to
// tell the user about the page, with the buttons to answer it.
#include "platform/gtk/gtk_backend.h"

namespace tavorin::platform::gtkbackend {

namespace {

struct NoticeTarget {
  std::weak_ptr<GtkWin> window;
  GtkRuntime* runtime;
};

void free_target(gpointer data, GClosure*) { delete static_cast<NoticeTarget*>(data); }

}  // namespace

void GtkWin::set_notice(std::optional<WindowNotice> notice) {
  if (!window_ || !box_) return;
  if (notice_) {
    gtk_widget_destroy(notice_);
    notice_ = nullptr;
  }
  notice_choice_ = nullptr;
  if (!notice) return;
  notice_choice_ = std::move(notice->on_button);

  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  GtkWidget* label = gtk_label_new(notice->message.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  for (size_t i = 0; i < notice->buttons.size(); ++i)
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), notice->buttons[i].c_str(), int(i));
  // The answer goes through the loop: the handler may take this very bar
  // away, which is better not done inside the bar's own signal.
  auto response = +[](GtkInfoBar*, gint id, gpointer data) {
    auto* target = static_cast<NoticeTarget*>(data);
    if (id < 0) return;
    std::weak_ptr<GtkWin> weak = target->window;
    target->runtime->post([weak, id] {
      auto self = weak.lock();
      if (!self || !self->notice_choice_) return;
      auto choice = self->notice_choice_;
      choice(size_t(id));
    });
  };
  g_signal_connect_data(bar, "response", G_CALLBACK(response),
                        new NoticeTarget{weak_from_this(), &runtime_}, free_target,
                        GConnectFlags(0));
  // Packed from the end after the web view: it sits right above it.
  gtk_box_pack_end(GTK_BOX(box_), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  notice_ = bar;
}

}  // namespace tavorin::platform::gtkbackend
