#include "shell/shell_app.h"

#include <pthread.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "bridge/channel.h"
#include "bridge/events.h"
#include "bridge/window_events.h"
#include "families/directories.h"
#include "families/families.h"
#include "families/menu/menus.h"
#include "families/opener.h"
#include "shell/command_line.h"
#include "shell/load_recovery.h"
#include "shell/main_window.h"
#include "support/fatal.h"
#include "support/random.h"
#include "support/z85.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tavorin::shell {

namespace {

struct ContextJob {
  std::function<Result<config::ShellContext>()> build;
  std::optional<Result<config::ShellContext>> result;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  pthread_setname_np(pthread_self(), os_thread_name(kContextThreadName).c_str());
  try {
    job->result = job->build();
  } catch (const std::exception& e) {
    job->result = fail(std::string("the thread `") + kContextThreadName + "` failed: " + e.what());
  }
  return nullptr;
}

}  // namespace

std::string os_thread_name(const std::string& name) { return name.substr(0, 15); }

std::shared_ptr<const config::ShellContext> build_context_on_worker(
    std::function<Result<config::ShellContext>()> build) {
  ContextJob job{std::move(build), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 0x800000);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    // The worker's own report, then ours; no unwinding of the main thread.
    std::string report = job.result ? job.result->error() : "no result";
    fatal(report + "\nfailed to create the generated shell context");
  }
  return std::make_shared<const config::ShellContext>(std::move(**job.result));
}

Result<std::string> make_invoke_key() {
  uint8_t bytes[16];
  if (auto r = random_bytes(bytes); !r) return fail(r.error());
  return z85_encode(bytes);
}

platform::RuntimeOptions runtime_options(const config::ShellContext& context) {
  platform::RuntimeOptions o;
  o.application_id = context.config.identifier;
  o.application_name = context.identity.name;
  // The same folders the path family names the application's data and cache
  // folders, so that what the page is told and what WebKit writes agree.
  using families::DirectoryCode;
  const auto profile = families::current_linux_profile(context.config.identifier);
  auto folder = [&](DirectoryCode code) {
    return families::linux_directory(uint16_t(code), profile).value_or("");
  };
  o.data_dir = folder(DirectoryCode::AppData);
  o.cache_dir = folder(DirectoryCode::AppCache);
  o.trusted_cert_pem = config::build_settings().trusted_cert_pem;
  if (auto base = url::parse(context.config.frontend_url); base && base->host) {
    o.trusted_host = *base->host;
    // The hosted application's own pages may show notifications from the
    // start; every other origin is refused them.
    if (base->origin() != "null") o.notification_origins = {base->origin()};
  }
  return o;
}

namespace {

struct ProcessEnv {
  std::vector<std::string> args;
};
struct AssetScopes {};  // no asset scope is granted

}  // namespace

void run(RunOptions options) {
#ifdef __GLIBC__
  // One heap for every thread, set before the first thread starts. Request
  // bodies of many megabytes are read and parsed on worker threads; in an
  // arena of a thread's own, the free space at the top of the heap stays
  // with the process (up to twice the largest block freed), where the main
  // arena's can be trimmed. The runtime trims once a burst of large calls is
  // over.
  mallopt(M_ARENA_MAX, 1);
  // Blocks of up to 32 MiB, glibc's most, come from that heap and stay there
  // once freed (up to 64 MiB at its top), so a burst of large calls reuses
  // the same pages. glibc's own rising threshold maps a block as large as the
  // largest freed before it afresh, and on a virtual machine each new page
  // faulted in costs microseconds: the large call's own body was such a block
  // on every call.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
  // An exception that escapes a callback of the event loop may leave shared
  // state half-changed; like a poisoned lock it ends the process, with one
  // line and status 101 rather than an abort.
  std::set_terminate([] {
    std::string what = "unknown exception";
    if (auto e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        what = ex.what();
      } catch (...) {
      }
    }
    fatal("an unexpected error occurred: " + what);
  });

  // The invoke key comes first, before anything else exists.
  auto key = make_invoke_key();
  if (!key) fatal("an unexpected error occurred: " + key.error());

  // The link opener is stored now and set up last; the setup hook is ours.
  bridge::CommandFamily opener = families::opener_family();
  SetupHook setup_hook = options.setup;

  // The configuration record, built on its own worker thread.
  auto context = build_context_on_worker();

  // --help and --version answer here and end the process: no display, no
  // window and no running instance is touched.
  if (auto answer = answer_command_line(options.args, context->identity))
    std::_Exit(deliver_answer(*answer, stdout, stderr));

  // Registries, the access table and the native runtime.
  auto runtime = options.runtime(runtime_options(*context));
  if (!runtime) fatal("error while running the application: " + runtime.error());
  bridge::App app(context, std::move(*runtime), *key);
  app.register_family(std::move(opener));

  auto fail_run = [](const std::string& text) {
    fatal("error while running the application: " + text);
  };

  // The built-in families, each set up as it is registered.
  for (const auto& family : families::kBuiltinFamilies)
    if (auto r = app.register_and_setup(family.make()); !r) fail_run(r.error());
  for (auto& family : options.extra_families)
    if (auto r = app.register_and_setup(std::move(family)); !r) fail_run(r.error());

  // The default menu, recorded and installed as the application menu.
  families::menu::install_default_menu(app);

  // Shared state, then the channel family.
  app.state().put(std::make_shared<ProcessEnv>(ProcessEnv{options.args}));
  app.state().put(std::make_shared<AssetScopes>());
  auto channel_queue = std::make_shared<bridge::ChannelDataQueue>();
  app.state().put(channel_queue);
  if (auto r = app.register_and_setup(bridge::channel_family()); !r) fail_run(r.error());

  // Every family not set up yet: the link opener, registered first.
  if (auto r = app.setup_families(); !r) fail_run(r.error());

  // The event loop.
  bool setup_ran = false;
  std::optional<std::string> setup_failure;
  platform::RuntimeEvents events;
  events.on_ready = [&] {
    if (setup_ran) {
      // A second launch of the application: bring the running window forward.
      app.runtime().activate();
      return;
    }
    setup_ran = true;
    if (setup_hook) {
      if (auto r = setup_hook(app); !r) {
        setup_failure = "error encountered during setup hook: " + r.error();
        for (const auto& label : app.registry().window_labels())
          if (auto w = app.registry().window(label)) (void)w->window->destroy();
        app.runtime().exit(101);
        return;
      }
    }
    app.runtime().activate();
    app.dispatch_event({bridge::RunEvent::Kind::Ready, {}, {}});
  };
  // A page that listens for the close request as this window keeps it open
  // and closes it itself.
  events.on_close_requested = [&](const std::string& label) {
    return bridge::window_close_requested(app, label);
  };
  events.on_window_destroyed = [&](const std::string& label) {
    for (const auto& webview : app.registry().remove_window(label)) {
      channel_queue->drop_webview(webview);
      app.resources().drop_webview(webview);
      app.scripts().drop_webview(webview);
      bridge::drop_webview_listeners(app, webview);
      app.documents().forget(webview);
    }
    app.resources().drop_window(label);
    families::menu::menu_state(app)->registry->drop_window(label);
    bridge::window_destroyed(app, label);
    if (app.registry().empty() && !setup_failure) app.runtime().exit(0);
  };
  events.on_resized = [&](const std::string& label, platform::PhysicalSize size) {
    bridge::window_resized(app, label, size);
  };
  events.on_moved = [&](const std::string& label, platform::PhysicalPosition position) {
    bridge::window_moved(app, label, position);
  };
  events.on_focus_changed = [&](const std::string& label, bool focused) {
    bridge::window_focus_changed(app, label, focused);
    // Back in front of the user after a failed load: try it again now.
    if (auto recovery = app.state().try_get<LoadRecovery>();
        recovery && recovery->webview_label() == label)
      recovery->focus_changed(focused);
  };
  events.on_network_changed = [&](bool available) {
    if (auto recovery = app.state().try_get<LoadRecovery>()) recovery->network_changed(available);
  };
  events.on_scale_changed = [&](const std::string& label, double scale,
                                platform::PhysicalSize size) {
    bridge::window_scale_changed(app, label, scale, size);
  };
  events.on_theme_changed = [&](const std::string& label, platform::Theme theme) {
    bridge::window_theme_changed(app, label, theme);
  };
  events.on_drag = [&](const std::string& label, const platform::DragEvent& drag) {
    bridge::window_drag(app, label, drag);
  };
  // The last window closing, an exit request, Quit and the system's
  // termination signals all end here, before the loop stops.
  events.on_exit = [&] {
    app.dispatch_event({bridge::RunEvent::Kind::Exit, {}, {}});
    app.resources().clear_all();
  };
  events.on_menu_event = [&](const std::string& id) {
    families::menu::deliver_menu_event(app, id);
  };
  // Under the same rule as the page's links: only web, mail and telephone
  // links go to the desktop's handlers.
  events.on_about_link = [&](const std::string& uri) { (void)hand_off_link(app, uri); };
  events.on_storage_unavailable = [&](const std::string& why) {
    show_storage_unavailable(app, why);
  };

  int status = 0;
  try {
    status = app.runtime().run(std::move(events));
  } catch (const std::exception& e) {
    // Shared state may be half-changed: nothing is trusted after this.
    fatal(std::string("an unexpected error occurred: ") + e.what());
  }
  if (setup_failure) fatal("Failed to setup app: " + *setup_failure);
  // The process ends here without tearing the application down: worker tasks
  // may still wait on the loop that has just ended.
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // _Exit skips the leak check that a sanitized build runs at exit.
  __lsan_do_leak_check();
#endif
  std::_Exit(status);
}

}  // namespace tavorin::shell
