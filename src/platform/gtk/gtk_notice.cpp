// The bars over a window's web view (GtkInfoBars in an overlay at its top
// edge): what the shell has to tell the user about the page, with the
// buttons to answer it; and the message that stands in the web view's place
// when the web view cannot show anything.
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

// GTK's close button of a bar shows only an icon, and a screen reader would
// call it just "button". It sits beside the bar's action area, inside the
// bar's own box.
void name_close_button(GtkWidget* widget, gpointer) {
  if (GTK_IS_BUTTON(widget) &&
      gtk_style_context_has_class(gtk_widget_get_style_context(widget), "close")) {
    gtk_widget_set_tooltip_text(widget, "Close");
    if (AtkObject* accessible = gtk_widget_get_accessible(widget))
      atk_object_set_name(accessible, "Close");
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), name_close_button, nullptr);
  }
}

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
  if (notice->closable) name_close_button(bar, nullptr);
  // The answer goes through the loop: the handler may take this very bar
  // away, which is better not done inside the bar's own signal.
  auto response = +[](GtkInfoBar*, gint id, gpointer data) {
    auto* target = static_cast<NoticeTarget*>(data);
    // Escape in a bar that can be closed answers "cancel": a close, as its
    // close button's.
    if (id == GTK_RESPONSE_CANCEL) id = GTK_RESPONSE_CLOSE;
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

void GtkWin::set_stand_in(std::optional<WindowNotice> message) {
  if (!window_ || !notices_box_) return;
  GtkWidget* view = GTK_WIDGET(web_->view());
  if (stand_in_) {
    gtk_widget_destroy(stand_in_);
    stand_in_ = nullptr;
  }
  stand_in_choice_ = nullptr;
  if (!message) {
    gtk_widget_show(view);
    gtk_widget_grab_focus(view);
    return;
  }
  stand_in_choice_ = std::move(message->on_button);

  // Drawn with the window's own background over the whole web view, bars
  // included; the web view is hidden under it, so it draws nothing.
  GtkWidget* panel = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(panel), GTK_STYLE_CLASS_BACKGROUND);
  gtk_widget_set_halign(panel, GTK_ALIGN_FILL);
  gtk_widget_set_valign(panel, GTK_ALIGN_FILL);
  AtkObject* accessible = gtk_widget_get_accessible(panel);
  atk_object_set_role(accessible, ATK_ROLE_ALERT);
  atk_object_set_name(accessible, message->message.c_str());
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_container_set_border_width(GTK_CONTAINER(column), 24);
  GtkWidget* label = gtk_label_new(message->message.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_CENTER);
  gtk_box_set_spacing(GTK_BOX(buttons), 12);
  GtkWidget* first = nullptr;
  for (size_t i = 0; i < message->buttons.size(); ++i) {
    GtkWidget* button = gtk_button_new_with_label(message->buttons[i].c_str());
    // As the bars' answers: through the loop, since the handler may take
    // this very panel away.
    auto clicked = +[](GtkButton*, gpointer data) {
      auto* target = static_cast<NoticeTarget*>(data);
      std::weak_ptr<GtkWin> weak = target->window;
      const size_t index = target->slot;
      target->runtime->post([weak, index] {
        auto self = weak.lock();
        if (!self || !self->stand_in_choice_) return;
        auto choice = self->stand_in_choice_;
        choice(index);
      });
    };
    g_signal_connect_data(button, "clicked", G_CALLBACK(clicked),
                          new NoticeTarget{weak_from_this(), &runtime_, i, 0}, free_target,
                          GConnectFlags(0));
    gtk_container_add(GTK_CONTAINER(buttons), button);
    if (!first) first = button;
  }
  gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(panel), column);
  gtk_overlay_add_overlay(GTK_OVERLAY(gtk_widget_get_parent(view)), panel);
  gtk_widget_hide(view);
  gtk_widget_show_all(panel);
  if (first) gtk_widget_grab_focus(first);
  stand_in_ = panel;
}

}  // namespace tavorin::platform::gtkbackend
