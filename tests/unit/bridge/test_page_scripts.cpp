// The page side of the bridge, run for real: the rendered script list goes
// through Node.js against a stand-in page (page_scripts_driver.js), which
// checks what the page sends on each transport and how calls settle.
// Skipped where no `node` is installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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
  const std::string command = "node '" + driver + "' '" + (dir / "scripts.json").string() + "' '" +
                              kKey + "' > '" + (dir / "out.json").string() + "'";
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
        "switch_to_message_channel", "tampered_page_message_channel", "link_in_either_order",
        "callback_table", "callback_ids_never_clash", "queue_until_ipc_exists", "zoom_hotkeys",
        "no_stray_exceptions"}) {
    ASSERT_TRUE(results.contains(name)) << name << " did not run: " << results.dump();
    EXPECT_TRUE(results[name]["pass"].get<bool>()) << name << ": " << results[name]["detail"];
  }
}

}  // namespace
