// A real WebKitGTK window under Xvfb: the page is served from a secure custom
// scheme, a user script runs at document start, fetch() to the "ipc" scheme
// reaches its handler and gets the answer, window.open reaches the new-window
// policy, and the script message carries it all back. Exit status 0 means
// every check held. Run: xvfb-run -a ./platform_gtk_smoke
//
//   platform_gtk_smoke                         the page from the "smoke" scheme
//   platform_gtk_smoke --page-out FILE --url URL --cert PEM --host HOST
//                                              writes the page to FILE, then
//                                              loads URL (an HTTPS server the
//                                              caller runs) trusting PEM for HOST
//   platform_gtk_smoke --unique                under a session bus: a second
//                                              launch exits 0 without starting
//   platform_gtk_smoke --drop                  a file dragged onto the window
//                                              (played with xdotool)

#include <dirent.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/gtk/gtk_runtime.h"

using namespace tavorin::platform;

namespace {

// The web view of the program's window, found through GTK itself.
WebKitWebView* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  WebKitWebView* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l && !found; l = l->next) found = find_web_view(GTK_WIDGET(l->data));
    g_list_free(children);
  }
  return found;
}

std::thread::id main_thread_id;
// 0: the web view is still there; 1: it went on the main thread; 2: elsewhere.
std::atomic<int> view_gone{0};

const char* kPage = R"(<!doctype html><html><head><title>Page title</title></head><body><script>
(async () => {
  const out = { user: window.__smokeUser === 42 };
  // Its reply is dropped unanswered: the load fails, with no answer.
  fetch("ipc://localhost/drop").then(() => smokePost("answered"),
      () => smokePost("failed"));
  try {
    const r = await fetch("ipc://localhost/ping", { method: "POST", body: "hello",
                                                     headers: { "X-Smoke": "yes" } });
    out.status = r.status;
    out.answer = await r.text();
    out.header = r.headers.get("X-Answer");
  } catch (e) { out.error = String(e); }
  out.opened = window.open("https://example.com/Path?q=1") === null;
  document.title = "Changed by the page";
  smokePost({ notAString: true });
  smokePost(JSON.stringify(out));
  const a = document.createElement("a");
  a.href = "https://example.org/link";
  a.target = "_blank";
  document.body.append(a);
  a.click();
})();
</script></body></html>)";

// The message handler lives in the shell's script world; a relay there
// forwards what the page hands it as the world's scripts post: the frame URL,
// a line feed and the text (anything but a text as it is).
const char* kPostHelper =
    "window.smokePost = (m) => document.dispatchEvent(new CustomEvent('smoke-post', "
    "{ detail: m }));";
const char* kRelay =
    "document.addEventListener('smoke-post', (e) => "
    "window.webkit.messageHandlers.ipc.postMessage(typeof e.detail === 'string' ? "
    "location.href + '\\n' + e.detail : e.detail));";

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

int failures = 0;
void check(bool ok, const std::string& what) {
  static const auto start = std::chrono::steady_clock::now();
  long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count());
  std::fprintf(stderr, "%s %s (%ld ms)\n", ok ? "ok  " : "FAIL", what.c_str(), ms);
  if (!ok) ++failures;
}

// The WebKit content process below this one (under the sandbox it is a
// grandchild or further down).
pid_t web_process() {
  pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  pid_t found = -1;
  while (dirent* e = readdir(proc)) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream comm("/proc/" + std::string(e->d_name) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("WebKitWebProces", 0) != 0) continue;
    for (pid_t p = pid; p > 1;) {
      std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
      std::string line;
      std::getline(stat, line);
      auto close = line.rfind(')');
      if (close == std::string::npos) break;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == self) {
        found = pid;
        break;
      }
      p = parent;
    }
    if (found > 0) break;
  }
  closedir(proc);
  return found;
}

std::string arg(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return {};
}

bool flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

// The second launch of --unique: it must hand over to the first and end
// without its ready event.
int second_instance(int argc, char** argv) {
  RuntimeOptions options;
  options.application_id = "org.tavorin.PlatformSmokeUnique";
  auto rt = create_gtk_runtime(options, argc, argv);
  RuntimeEvents events;
  events.on_ready = [&] {
    std::fprintf(stderr, "FAIL the second launch started its own instance\n");
    rt->exit(3);
  };
  return rt->run(std::move(events));
}

int run_status(char** argv, const char* extra) {
  char* args[] = {argv[0], const_cast<char*>(extra), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, args, environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --drop: a file dragged from another window onto the web view reaches the
// application as enter, over and drop, and the page never sees it. The drag
// is played with xdotool, so this mode needs it.
const char* kDropPage = R"(<!doctype html><body style="margin:0;height:100vh"><script>
for (const name of ["dragenter", "dragover", "drop"])
  document.addEventListener(name, (e) => {
    e.preventDefault();
    if (name === "drop") smokePost("page saw the drop");
  });
smokePost("ready");
</script></body>)";

void on_drag_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  static gchar file[] = "file:///tmp/tavorin%20drop.txt";
  gchar* uris[] = {file, nullptr};
  gtk_selection_data_set_uris(data, uris);
}

int drop_mode(int argc, char** argv) {
  RuntimeOptions options;
  options.application_id = "org.tavorin.PlatformSmokeDrop";
  auto runtime = create_gtk_runtime(options, argc, argv);
  Runtime& rt = *runtime;
  std::shared_ptr<Window> window;
  std::vector<std::string> drags;
  bool page_saw = false;
  RuntimeEvents events;
  events.on_drag = [&](const std::string&, const DragEvent& e) {
    static const char* kinds[] = {"enter", "over", "drop", "leave"};
    std::string text = kinds[int(e.kind)];
    for (auto& p : e.paths) text += " " + p;
    if (e.kind != DragEvent::Kind::Over || drags.empty() || drags.back() != "over") {
      drags.push_back(text);
      std::fprintf(stderr, "drag: %s\n", text.c_str());
    }
    if (e.kind == DragEvent::Kind::Drop) {
      check(e.position.x > 0 && e.position.y > 0, "the drop has a position");
      // Give a wrongly forwarded drop time to reach the page before ending.
      rt.post([&] { rt.post([&] { window->webview().evaluate_script("smokePost('done')"); }); });
    }
  };
  events.on_ready = [&] {
    WindowSpec spec;
    spec.label = "main";
    spec.title = "Drop";
    spec.inner_size = {600, 400};
    spec.center = false;
    spec.webview.label = "main";
    spec.webview.url = "smoke://localhost/drop.html";
    spec.webview.user_scripts = {kPostHelper};
    spec.webview.world_scripts = {kRelay};
    spec.webview.schemes.emplace_back("smoke", [](SchemeRequest, std::unique_ptr<SchemeReply> r) {
      r->finish({200, {{"Content-Type", "text/html"}}, bytes(kDropPage)});
    });
    spec.webview.on_message = [&](ScriptMessage message) {
      const std::string& body = message.body;
      if (body == "page saw the drop") page_saw = true;
      if (body == "done") rt.exit(0);
      if (body != "ready") return;
      (void)window->set_position({true, 0, 0});
      // The drag source: a plain GTK button in a window of its own.
      GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      GtkWidget* button = gtk_button_new_with_label("file");
      gtk_container_add(GTK_CONTAINER(source), button);
      gtk_window_set_default_size(GTK_WINDOW(source), 200, 100);
      gtk_window_move(GTK_WINDOW(source), 800, 0);
      static GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
      gtk_drag_source_set(button, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
      g_signal_connect(button, "drag-data-get", G_CALLBACK(on_drag_get), nullptr);
      gtk_widget_show_all(source);
      std::thread([] {
        int rc = std::system(
            // In and out again without dropping, then in and drop.
            "sleep 0.5; xdotool mousemove 900 50 mousedown 1 sleep 0.2 mousemove 880 60 "
            "sleep 0.2 mousemove 500 200 sleep 0.3 mousemove 300 200 sleep 0.3 "
            "mousemove 700 500 sleep 0.3 mousemove 710 510 sleep 0.3 mouseup 1 sleep 1 "
            "mousemove 900 50 mousedown 1 sleep 0.2 mousemove 880 60 "
            "sleep 0.2 mousemove 500 200 sleep 0.3 mousemove 300 200 sleep 0.3 "
            "mousemove 310 210 sleep 0.3 mouseup 1");
        if (rc != 0) std::fprintf(stderr, "xdotool failed: %d\n", rc);
      }).detach();
    };
    auto made = rt.create_window(std::move(spec));
    check(made.has_value(), "window built");
    if (!made) return rt.exit(1);
    window = *made;
  };
  int status = rt.run(std::move(events));
  std::string seen;
  for (auto& d : drags) seen += "[" + d + "]";
  check(seen ==
            "[enter /tmp/tavorin drop.txt][over][leave]"
            "[enter /tmp/tavorin drop.txt][over][drop /tmp/tavorin drop.txt]",
        "the application saw both drags: " + seen);
  check(!page_saw, "the page never saw the drop");
  return failures ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
  alarm(120);  // a hang is a failure, not a stuck CI job
  if (flag(argc, argv, "--second")) return second_instance(argc, argv);
  if (flag(argc, argv, "--drop")) return drop_mode(argc, argv);
  const bool unique = flag(argc, argv, "--unique");
  const std::string page_out = arg(argc, argv, "--page-out");
  const std::string url =
      page_out.empty() ? "smoke://localhost/index.html" : arg(argc, argv, "--url");
  if (!page_out.empty()) std::ofstream(page_out) << kPage;

  char tmpl[] = "/tmp/tavorin-smoke-XXXXXX";
  std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";

  RuntimeOptions options;
  options.application_id = unique ? "org.tavorin.PlatformSmokeUnique" : "org.tavorin.PlatformSmoke";
  options.data_dir = dir + "/data";
  options.cache_dir = dir + "/cache";
  if (std::string cert = arg(argc, argv, "--cert"); !cert.empty()) {
    std::ifstream in(cert);
    std::stringstream text;
    text << in.rdbuf();
    options.trusted_cert_pem = text.str();
    options.trusted_host = arg(argc, argv, "--host");
  }
  auto runtime = create_gtk_runtime(options, argc, argv);
  Runtime& rt = *runtime;

  std::string ipc_method, ipc_body, ipc_header;
  std::vector<std::string> new_windows;
  bool message_seen = false;
  int messages = 0, phase = 0, close_asks = 0, dropped = 0, answered = 0, failed = 0;
  bool keep_on_close = true;
  std::vector<std::string> destroyed;
  std::shared_ptr<Window> window;
  main_thread_id = std::this_thread::get_id();
  // A worker still holds the window as it is destroyed, and lets it go last.
  std::atomic<bool> window_destroyed{false};
  std::thread last_holder;
  std::atomic<bool> posted_from_thread{false};

  // After the first load: the crash of the web process, then two closes
  // (the first kept by the application, the second destroying the window,
  // which ends the loop by itself).
  std::function<void()> crash_step = [&] {
    pid_t web = web_process();
    check(web > 0, "the web process is found");
    if (web <= 0) {
      rt.exit(1);
      return;
    }
    phase = 1;
    kill(web, SIGKILL);
  };
  std::function<void()> close_step = [&] {
    check(window->close().has_value(), "close request sent");
  };
  std::function<void()> after_load = [&] {
    check(new_windows.size() == 2 && new_windows[1] == "https://example.org/link",
          "a target=_blank link asks the policy once");
    PhysicalSize after = window->inner_size();
    check(
        after.width >= 800 && after.height >= 600,
        "minimum size holds: " + std::to_string(after.width) + "x" + std::to_string(after.height));
    check(posted_from_thread, "post from another thread runs on the main thread");
    check(rt.call([] { return 7; }) == 7, "call on the main thread runs directly");
    if (!unique) {
      crash_step();
      return;
    }
    std::thread([&rt, argv, &crash_step] {
      int second = run_status(argv, "--second");
      rt.post([&crash_step, second] {
        check(second == 0, "a second launch exits 0: " + std::to_string(second));
        crash_step();
      });
    }).detach();
  };

  RuntimeEvents events;
  events.on_ready = [&] {
    check(rt.is_main_thread(), "ready runs on the main thread");
    WindowSpec spec;
    spec.label = "main";
    spec.title = "Smoke";
    spec.inner_size = {1280, 800};
    spec.min_inner_size = LogicalSize{800, 600};
    spec.webview.label = "main";
    spec.webview.url = url;
    spec.webview.user_scripts = {"window.__smokeUser = 42;", kPostHelper};
    spec.webview.world_scripts = {kRelay};
    spec.webview.schemes.emplace_back(
        "smoke", [](SchemeRequest, std::unique_ptr<SchemeReply> reply) {
          reply->finish({200, {{"Content-Type", "text/html"}}, bytes(kPage)});
        });
    spec.webview.schemes.emplace_back(
        "ipc", [&](SchemeRequest req, std::unique_ptr<SchemeReply> reply) {
          if (req.url == "ipc://localhost/drop") {
            ++dropped;
            return;  // the reply goes unanswered
          }
          ipc_method = req.method;
          ipc_body.assign(req.body.begin(), req.body.end());
          for (auto& [name, value] : req.headers)
            if (name == "X-Smoke" || name == "x-smoke") ipc_header = value;
          // Answered from another thread's post, as the bridge's workers do.
          std::thread([&rt, r = std::shared_ptr<SchemeReply>(std::move(reply))] {
            rt.post([r] {
              r->finish({200,
                         {{"Content-Type", "text/plain"},
                          {"X-Answer", "42"},
                          {"Access-Control-Allow-Origin", "*"},
                          {"Access-Control-Expose-Headers", "X-Answer"}},
                         bytes("pong")});
            });
          }).detach();
        });
    // The target=_blank click is decided after the message; the last of the
    // two finishes the run.
    spec.webview.on_new_window = [&](const std::string& url, const WindowFeatures&) {
      new_windows.push_back(url);
      if (phase == 0 && url == "https://example.org/link" && message_seen) rt.post(after_load);
      return NewWindowDecision::Deny;
    };
    spec.webview.on_message = [&](ScriptMessage message) {
      const std::string& body = message.body;
      const std::string& frame_url = message.frame_url;
      if (body == "answered" || body == "failed") {
        ++(body == "failed" ? failed : answered);
        return;
      }
      ++messages;
      if (phase == 1) {
        // The page came back by itself after its process was killed.
        check(body.find("\"user\":true") != std::string::npos, "reloaded after the crash");
        phase = 2;
        window->webview().evaluate_script("smokePost('evaluated:' + window.__smokeUser)");
        return;
      }
      if (phase == 2) {
        if (body.rfind("evaluated:", 0) != 0) return;  // the reloaded page's own messages
        check(body == "evaluated:42", "an evaluated script runs in the page: " + body);
        phase = 3;
        rt.post(close_step);
        return;
      }
      if (phase != 0) return;
      check(body.find("\"user\":true") != std::string::npos, "user script ran first: " + body);
      check(body.find("\"answer\":\"pong\"") != std::string::npos, "fetch got the answer");
      check(body.find("\"status\":200") != std::string::npos, "fetch got status 200");
      check(body.find("\"header\":\"42\"") != std::string::npos, "fetch saw the reply header");
      check(body.find("\"opened\":true") != std::string::npos, "window.open got no window");
      check(frame_url == url, "frame url: " + frame_url);
      check(ipc_method == "POST", "handler saw the method: " + ipc_method);
      check(ipc_body == "hello", "handler saw the body: " + ipc_body);
      check(ipc_header == "yes", "handler saw the header");
      check(!new_windows.empty() && new_windows[0] == "https://example.com/Path?q=1",
            "new-window policy saw window.open");
      check(window->title() == "Smoke", "document.title leaves the window title");
      PhysicalSize inner = window->inner_size();
      check(inner.width >= 800 && inner.height >= 600,
            "inner size " + std::to_string(inner.width) + "x" + std::to_string(inner.height));
      PhysicalSize outer = window->outer_size();
      check(outer.width >= inner.width && outer.height >= inner.height, "outer holds inner");
      check(window->scale_factor() == 1, "scale factor 1 under Xvfb");
      check(window->current_monitor().has_value(), "the window is on a monitor");
      check(window->is_visible() && window->is_resizable() && window->is_decorated(),
            "visible, resizable, decorated");
      check(window->webview().url() == url, "web view url");
      check(!rt.monitors().empty() && rt.primary_monitor().has_value(), "a monitor is known");
      check(window->set_shadow(false).error() == "set_shadow is not supported on this platform",
            "an unsupported setter says so");
      Theme before = window->theme();
      (void)window->set_theme(Theme::Dark);
      check(window->theme() == Theme::Dark, "theme set to dark");
      (void)window->set_theme(std::nullopt);
      check(window->theme() == before, "theme back to the system's");
      // Below the minimum: the content must not shrink under it.
      (void)window->set_size(SizeValue{true, 400, 300});
      std::thread([&rt, &posted_from_thread] {
        rt.post([&rt, &posted_from_thread] { posted_from_thread = rt.is_main_thread(); });
      }).join();
      message_seen = true;
      if (new_windows.size() > 1) rt.post(after_load);
    };
    auto made = rt.create_window(std::move(spec));
    check(made.has_value(), "window built");
    if (!made) {
      rt.exit(1);
      return;
    }
    window = *made;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next)
      if (WebKitWebView* view = find_web_view(GTK_WIDGET(l->data)))
        g_object_weak_ref(
            G_OBJECT(view),
            [](gpointer, GObject*) {
              view_gone = std::this_thread::get_id() == main_thread_id ? 1 : 2;
            },
            nullptr);
    g_list_free(toplevels);
  };
  events.on_close_requested = [&](const std::string& label) {
    ++close_asks;
    check(label == "main", "close asked for main");
    if (keep_on_close) {
      keep_on_close = false;
      rt.post([&] {
        check(window && window->is_visible(), "a kept window stays");
        (void)window->close();
      });
      return true;
    }
    last_holder = std::thread([held = window, &window_destroyed]() mutable {
      while (!window_destroyed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      held.reset();
    });
    return false;
  };
  std::vector<PhysicalSize> resized;
  std::vector<Theme> themes;
  events.on_resized = [&](const std::string&, PhysicalSize size) { resized.push_back(size); };
  events.on_theme_changed = [&](const std::string&, Theme theme) { themes.push_back(theme); };
  events.on_window_destroyed = [&](const std::string& label) {
    destroyed.push_back(label);
    window.reset();
    window_destroyed = true;
  };
  int status = rt.run(std::move(events));
  if (last_holder.joinable()) last_holder.join();
  // What the worker's hold left for the main loop to let go of.
  for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i)
    g_main_context_iteration(nullptr, FALSE);
  check(view_gone == 1, "the window's web view goes on the main thread, once nothing holds it: " +
                            std::to_string(view_gone));
  check(messages == 3,
        "one string message per load and one evaluated: " + std::to_string(messages));
  check(close_asks == 2, "two close requests");
  // The second page's failure may still be on its way.
  check(dropped == 2 && failed >= 1 && answered == 0,
        "a dropped reply ends the fetch as failed, never answered");
  check(!resized.empty() && resized.front().width == 1280 && resized.front().height == 800,
        "the first layout is reported as a resize");
  check(themes == std::vector<Theme>{Theme::Dark, Theme::Light}, "theme changes are reported");
  check(destroyed == std::vector<std::string>{"main"}, "main destroyed once");
  std::string rm = "rm -rf '" + dir + "'";
  if (dir.rfind("/tmp/tavorin-smoke-", 0) == 0) (void)std::system(rm.c_str());
  return failures ? 1 : status;
}
