// The bars over a window's web view (GtkInfoBars in an overlay at its top
// edge): what the shell has to tell the user about the page, with the
// buttons to answer it.
#include "platform/gtk/gtk_backend.h"

namespace tavorin::platform::gtkbackend {

namespace {

struct NoticeTarget {
  std::weak_ptr<GtkWin> window;
  GtkRuntime* runtime;
  size_t slot;
  uint64_t bar;  // its count at its place
};

void free_target(gpointer data, GClosure*) { delete static_cast<NoticeTarget*>(data); }

}  // namespace

void GtkWin::set_notice(NoticePlace place, std::optional<WindowNotice> notice) {
  if (!window_ || !notices_box_) return;
  const size_t slot = size_t(place);
  if (notice_[slot]) {
    gtk_widget_destroy(notice_[slot]);
    notice_[slot] = nullptr;
  }
  const uint64_t shown = notice_bars_.shown(place, notice);
  if (!notice) {
    bool any = false;
    for (GtkWidget* bar : notice_) any = any || bar;
    if (!any) gtk_widget_hide(notices_box_);
    return;
  }

  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), notice->kind == WindowNotice::Kind::Info
                                                       ? GTK_MESSAGE_INFO
                                                       : GTK_MESSAGE_WARNING);
  GtkWidget* label = gtk_label_new(notice->message.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  for (size_t i = 0; i < notice->buttons.size(); ++i)
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), notice->buttons[i].c_str(), int(i));
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), notice->closable);
  // The answer goes through the loop: the handler may take this very bar
  // away, which is better not done inside the bar's own signal.
  auto response = +[](GtkInfoBar*, gint id, gpointer data) {
    auto* target = static_cast<NoticeTarget*>(data);
    if (id < 0 && id != GTK_RESPONSE_CLOSE) return;
    std::weak_ptr<GtkWin> weak = target->window;
    const size_t slot = target->slot;
    const uint64_t shown = target->bar;
    target->runtime->post([weak, id, slot, shown] {
      auto self = weak.lock();
      if (!self) return;
      const auto place = NoticePlace(slot);
      if (id == GTK_RESPONSE_CLOSE)
        self->notice_bars_.close(place, shown, [&] { self->set_notice(place, std::nullopt); });
      else
        self->notice_bars_.press(place, shown, size_t(id));
    });
  };
  g_signal_connect_data(bar, "response", G_CALLBACK(response),
                        new NoticeTarget{weak_from_this(), &runtime_, slot, shown}, free_target,
                        GConnectFlags(0));
  gtk_box_pack_start(GTK_BOX(notices_box_), bar, FALSE, FALSE, 0);
  // The places keep their order whichever bar came first.
  int position = 0;
  for (size_t i = 0; i < slot; ++i) position += notice_[i] ? 1 : 0;
  gtk_box_reorder_child(GTK_BOX(notices_box_), bar, position);
  gtk_widget_show_all(bar);
  gtk_widget_show(notices_box_);
  notice_[slot] = bar;
}

}  // namespace tavorin::platform::gtkbackend
