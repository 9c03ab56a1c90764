// The page side of the bridge, run for real: the rendered script list goes
// through Node.js against a stand-in page (page_scripts_driver.js), which
// checks what the page sends on each transport and how calls settle.
// Skipped where no `node` is installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge/harness.h"
#include "bridge/scripts.h"
#include "node.h"

using namespace tavorin;
using namespace tavorin::bridge_test;
using nlohmann::json;

namespace {

json run_driver(const std::vector<std::string>& page, const std::vector<std::string>& world) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("tavorin-page-scripts-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream out(dir / "scripts.json");
    out << json{{"page", page}, {"world", world}}.dump();
  }
  const std::string driver =
      std::string(TAVORIN_SOURCE_DIR) + "/tests/unit/bridge/page_scripts_driver.js";
  // The collector is called by the check that a settled call leaves nothing
  // of itself behind.
  const std::string command = "node --expose-gc '" + driver + "' '" +
                              (dir / "scripts.json").string() + "' '" + kKey + "' > '" +
                              (dir / "out.json").string() + "'";
  const int status = std::system(command.c_str());
  std::ifstream in(dir / "out.json");
  std::stringstream text;
  text << in.rdbuf();
  fs::remove_all(dir);
  EXPECT_EQ(status, 0) << command;
  auto parsed = json::parse(text.str(), nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << text.str();
  return parsed.is_discarded() ? json::object() : parsed;
}

TEST(PageScripts, BehaveAsThePageExpects) {
  if (!tavorin::testing::node_available()) GTEST_SKIP() << "node is not installed";
  BridgeHarness h;
  bridge::WebViewScriptOptions options;
  options.zoom_hotkeys = true;
  auto results =
      run_driver(bridge::script_list(*h.app, "main", "main", options), bridge::world_script_list());
  for (const char* name :
       {"scheme_request_shape", "payload_encoding", "answer_routing", "tampered_page_scheme",
        "switch_to_message_channel", "a_call_that_cannot_be_sent_settles",
        "tampered_page_message_channel", "link_in_either_order", "opaque_origin_posts_no_page_url",
        "callback_table", "callback_ids_never_clash", "settled_call_lets_go_of_its_promise",
        "queue_until_ipc_exists", "zoom_hotkeys", "no_stray_exceptions"}) {
    ASSERT_TRUE(results.contains(name)) << name << " did not run: " << results.dump();
    EXPECT_TRUE(results[name]["pass"].get<bool>()) << name << ": " << results[name]["detail"];
  }
}

}  // namespace

namespace {

// A joined batch, run for real: a script that throws stops none of the others,
// the first failure comes out at the end, and a script's trailing line
// comment stays its own.
TEST(PageScripts, AJoinedBatchRunsEveryScriptAndThrowsTheFirstFailure) {
  if (!tavorin::testing::node_available()) GTEST_SKIP() << "node is not installed";
  BridgeHarness h;
  auto& web = h.open();
  bridge::run_script(*h.app, "main", "log.push(1)");  // alone, at once
  for (const char* script : {"log.push(2)", "throw new Error('x')", "log.push(3) // a comment",
                             "throw new Error('y')", "log.push(4)"})
    bridge::run_script(*h.app, "main", script);
  h.rt->run_until_idle();
  ASSERT_EQ(web.evaluated_scripts().size(), 2u);
  const std::string program = "const log = []; let caught = null; try { eval(" +
                              json(web.evaluated_scripts()[1]).dump() +
                              "); } catch (e) { caught = e.message; }"
                              " process.stdout.write(JSON.stringify({ log, caught }));";
  const auto run = tavorin::testing::run_node(program);
  EXPECT_EQ(run.status, 0) << program;
  EXPECT_EQ(run.output, R"({"log":[2,3,4],"caught":"x"})");
}

}  // namespace
