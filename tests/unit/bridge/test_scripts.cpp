// The script list every web view gets, and what prepare_webview registers.

#include <gtest/gtest.h>

#include "bridge/dispatcher.h"
#include "bridge/harness.h"
#include "bridge/scripts.h"

using namespace tavorin;
using namespace tavorin::bridge_test;

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Five fixed entries come first, then one for each family in the order it was registered: 5 + 2 =
// 7 here. A view's scripts can build on earlier ones, so the test pins each position.
TEST(ScriptList, EntriesInOrder) {
  BridgeHarness h;
  bridge::CommandFamily a;
  a.name = "a";
  a.page_script = "window.a = 1;";
  bridge::CommandFamily b;
  b.name = "b";
  b.page_script = "window.b = 2;";
  h.app->register_family(a);
  h.app->register_family(b);

  // The web view label goes before the window label. The two differ here so that swapping them
  // would show in entry 3.
  auto list = bridge::script_list(*h.app, "view-1", "win-1");
  // An ASSERT, because the indexing below would read past the end of a shorter list.
  ASSERT_EQ(list.size(), 7u);
  // The built-ins are taken first, before the shim that uses them.
  EXPECT_EQ(list[0],
            std::string(bridge::scripts::builtins) + "\n" + std::string(bridge::scripts::ipc_shim));
  EXPECT_EQ(list[1], bridge::scripts::bridge_object);
  EXPECT_TRUE(contains(list[2], std::string("const __SHELL_INVOKE_KEY__ = \"") + kKey + "\";"));
  EXPECT_TRUE(contains(list[3], "currentWindow: { label: \"win-1\" }"));
  EXPECT_TRUE(contains(list[3], "currentWebview: { label: \"view-1\" }"));
  EXPECT_TRUE(contains(list[4], "pattern: \"brownfield\""));
  EXPECT_FALSE(contains(list[4], "Object.freeze(Object.prototype)"));
  // Each family's script is wrapped in a function of its own, so its local declarations can't
  // clash with another family's, while what it sets on window stays visible to the page.
  EXPECT_EQ(list[5], "(function () { window.a = 1; })();");
  EXPECT_EQ(list[6], "(function () { window.b = 2; })();");
  // A marker left over means that a template value was never filled in. The start of the script is
  // printed to tell which entry it was.
  for (const auto& s : list) EXPECT_FALSE(contains(s, "__TEMPLATE_")) << s.substr(0, 60);
  // The key lives in the invoke script's closure only.
  for (size_t i = 0; i < list.size(); ++i) {
    if (i != 2) {
      EXPECT_FALSE(contains(list[i], kKey)) << i;
    }
  }
  for (const auto& s : bridge::world_script_list()) EXPECT_FALSE(contains(s, kKey));
}

TEST(ScriptList, InvokeScriptIsRenderedOncePerRun) {
  BridgeHarness h;
  const std::string& first = bridge::invoke_script(*h.app);
  // Compares addresses, not text: the second call has to return the string stored by the first.
  // Entry 2 is therefore the same for both views below, while entry 3 carries the labels and
  // differs.
  EXPECT_EQ(&first, &bridge::invoke_script(*h.app));
  auto one = bridge::script_list(*h.app, "main", "main");
  auto two = bridge::script_list(*h.app, "other", "other");
  EXPECT_EQ(one[2], two[2]);
  EXPECT_NE(one[3], two[3]);
}

TEST(ScriptList, LabelsAreWrittenAsJsonStrings) {
  BridgeHarness h;
  // Unescaped, the first label is a"b\c</script>. The quote and the backslash each gain a
  // backslash, the rest is written unchanged. The window label spells the web view's placeholder,
  // so filling in the values by repeated replacement over the growing text could overwrite it.
  auto list = bridge::script_list(*h.app, "a\"b\\c</script>", "__TEMPLATE_webview_label__");
  EXPECT_TRUE(contains(list[3], "currentWebview: { label: \"a\\\"b\\\\c</script>\" }"));
  // A label that looks like a placeholder stays what it is.
  EXPECT_TRUE(contains(list[3], "currentWindow: { label: \"__TEMPLATE_webview_label__\" }"));
}

TEST(ScriptList, OptionalParts) {
  BridgeHarness h;
  auto plain = bridge::script_list(*h.app, "main", "main");
  EXPECT_EQ(plain.size(), 5u);

  // The script is found through the application's state, so it has to be put there before
  // script_list runs.
  h.app->state().put(std::make_shared<bridge::EventDispatcherScript>(
      bridge::EventDispatcherScript{"installEventDispatcher();"}));
  bridge::WebViewScriptOptions options;
  options.scripts = {"own();"};
  options.zoom_hotkeys = true;
  auto list = bridge::script_list(*h.app, "main", "main", options);
  // The dispatcher text goes inside entry 4 and adds no entry, so the count is 5 + own script +
  // zoom hotkeys = 7, not 8.
  ASSERT_EQ(list.size(), 7u);
  EXPECT_TRUE(contains(list[4], "installEventDispatcher();"));
  EXPECT_EQ(list[5], "own();");
  EXPECT_EQ(list[6], bridge::scripts::zoom_hotkeys);
}

TEST(ScriptList, FreezePrototypeFollowsTheConfiguration) {
  auto runtime = platform::create_headless_runtime();
  auto ctx = std::make_shared<config::ShellContext>();
  // Set before the App is built from this context. EntriesInOrder covers the opposite case, where
  // the same entry has no freeze call.
  ctx->config.freeze_prototype = true;
  bridge::App app(ctx, std::move(runtime), "k");
  auto list = bridge::script_list(app, "main", "main");
  EXPECT_TRUE(contains(list[4], "Object.freeze(Object.prototype);"));
}

TEST(PrepareWebView, RegistersTheSchemesAndTheMessageHandler) {
  BridgeHarness h;
  auto spec = bridge::prepare_webview(*h.app, "main", "main");
  EXPECT_EQ(spec.label, "main");
  ASSERT_EQ(spec.schemes.size(), 2u);
  EXPECT_EQ(spec.schemes[0].first, "ipc");
  EXPECT_EQ(spec.schemes[1].first, "shell");
  // Each scheme is a pair of name and handler; a name without a callable handler would fail here.
  EXPECT_TRUE(spec.schemes[0].second && spec.schemes[1].second);
  EXPECT_EQ(spec.message_handler, "ipc");
  EXPECT_TRUE(spec.on_message);
  // The view has to get exactly what script_list gives for the same labels, with nothing added or
  // left out.
  EXPECT_EQ(spec.user_scripts, bridge::script_list(*h.app, "main", "main"));
  // The handler and its relay live in the shell's own script world.
  EXPECT_FALSE(spec.script_world.empty());
  EXPECT_EQ(spec.world_scripts, bridge::world_script_list());
  // The shell sets these itself.
  EXPECT_TRUE(spec.url.empty());
  EXPECT_FALSE(spec.on_new_window);
}

TEST(PrepareWebView, HandlersAreBoundToTheirWebView) {
  BridgeHarness h;
  auto& main = h.open("main");
  auto& other = h.open("other");
  // "other" has no rule in the table: its calls are refused, main's pass.
  main.post_message(BridgeHarness::message("plugin:test|echo", 1));
  // Both views post the same message, so only the view it came from can explain the different
  // outcome: callback 11 gets the result 1, callback 22 the refusal text.
  other.post_message(BridgeHarness::message("plugin:test|echo", 1));
  // One script in each view. If the answer for "other" went to "main", the counts would be 2 and
  // 0.
  ASSERT_EQ(main.evaluated_scripts().size(), 1u);
  ASSERT_EQ(other.evaluated_scripts().size(), 1u);
  EXPECT_EQ(main.evaluated_scripts()[0], "window.__SHELL_INTERNALS__.runCallback(11, 1)");
  EXPECT_EQ(other.evaluated_scripts()[0],
            "window.__SHELL_INTERNALS__.runCallback(22, \"Command plugin:test|echo not allowed by "
            "ACL\")");
}

}  // namespace

namespace {

TEST(AppDispatcher, ReachesTheApplication) {
  BridgeHarness h;
  h.open("main");
  bridge::AppDispatcher d(*h.app);
  EXPECT_EQ(d.window_label_of("main"), "main");
  // An unknown web view gives an empty label, not an error.
  EXPECT_EQ(d.window_label_of("gone"), "");
  access::AuthorisedRequest r;
  r.command = "echo";
  EXPECT_FALSE(d.app_command(r));
  // The result has three states: nullopt when no such family is registered, false when the family
  // exists but doesn't know the command, true when it took the command.
  EXPECT_EQ(d.family_command("nobody", r), std::nullopt);
  EXPECT_EQ(d.family_command("test", r), std::optional<bool>(true));
  r.command = "unknown";
  EXPECT_EQ(d.family_command("test", r), std::optional<bool>(false));
}

TEST(AppDispatcher, ContentBaseUrlIsTheFrontendUrlWhenItIsOne) {
  for (const auto& [frontend, base] :
       {std::pair<const char*, const char*>{"https://app.example/x", "https://app.example/x"},
        {"dist", "shell://localhost"},
        {"", "shell://localhost"}}) {
    auto ctx = std::make_shared<config::ShellContext>();
    ctx->config.frontend_url = frontend;
    bridge::App app(ctx, platform::create_headless_runtime(), kKey);
    auto auth = bridge::authoriser_inputs(app);
    EXPECT_EQ(auth.content_base_url.href(), base) << frontend;
    EXPECT_EQ(auth.invoke_key, kKey);
    EXPECT_TRUE(auth.app_schemes.empty());
    // Equal addresses show that the application keeps one authoriser and does not build one per
    // call.
    EXPECT_EQ(&bridge::authoriser(app), &bridge::authoriser(app));
  }
}

}  // namespace
