// The loop's timers and its network monitor, as the runtime offers them.
#include "platform/gtk/gtk_backend.h"

namespace tavorin::platform::gtkbackend {

namespace {

struct TimerCall {
  GtkRuntime* runtime;
  Runtime::TimerId id;
  std::function<void()> fn;
};

}  // namespace

GtkRuntime::Timers::~Timers() {
  for (auto& [id, source] : sources) g_source_remove(source);
}

Runtime::TimerId GtkRuntime::start_timer(std::chrono::milliseconds delay,
                                         std::function<void()> fn) {
  const TimerId id = timers_.next++;
  auto fire = +[](gpointer data) -> gboolean {
    auto* call = static_cast<TimerCall*>(data);
    call->runtime->timers_.sources.erase(call->id);
    auto fn = std::move(call->fn);  // the call is freed when the source goes
    if (fn) fn();
    return G_SOURCE_REMOVE;
  };
  auto release = +[](gpointer data) { delete static_cast<TimerCall*>(data); };
  const guint ms = guint(std::max<int64_t>(0, delay.count()));
  timers_.sources[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, fire,
                                           new TimerCall{this, id, std::move(fn)}, release);
  return id;
}

void GtkRuntime::cancel_timer(TimerId id) {
  auto it = timers_.sources.find(id);
  if (it == timers_.sources.end()) return;
  g_source_remove(it->second);
  timers_.sources.erase(it);
}

// GLib's timers run on the monotonic clock, as steady_clock does on Linux.
std::chrono::steady_clock::time_point GtkRuntime::now() const {
  return std::chrono::steady_clock::now();
}

void GtkRuntime::watch_network() {
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  network_available_ = g_network_monitor_get_network_available(monitor);
  network_handler_ =
      g_signal_connect(monitor, "network-changed", G_CALLBACK(on_network_changed), this);
}

void GtkRuntime::unwatch_network() {
  if (network_handler_)
    g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler_);
  network_handler_ = 0;
}

// The monitor tells of every change of route; only a change of whether
// there is a network at all is news.
void GtkRuntime::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* self = static_cast<GtkRuntime*>(data);
  if (bool(available) == self->network_available_) return;
  self->network_available_ = available;
  if (self->events_.on_network_changed) self->events_.on_network_changed(available);
}

}  // namespace tavorin::platform::gtkbackend
