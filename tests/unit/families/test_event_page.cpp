// The page's half of events, run for real: the rendered script list and the
// listen and delivery scripts go through Node.js (event_page.js beside this
// file). Skipped where Node.js is absent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/events.h"
#include "bridge/scripts.h"
#include "families/harness.h"
#include "node.h"

using namespace tavorin;
using bridge::EventRecipient;

TEST(EventPageScripts, ListenersReceiveWhatTheNativeSideDelivers) {
  if (!tavorin::testing::node_available()) GTEST_SKIP() << "node is not installed";
  tavorin::testing::FamilyHarness h;
  nlohmann::json input;
  input["scripts"] = bridge::script_list(h.app(), "main", "main");
  input["key"] = h.app().invoke_key();
  input["listen"] = {
      bridge::listen_script("ev", 0, bridge::EventRecipient::any(), 7),
      bridge::listen_script(
          "ev", 1, bridge::EventRecipient::labelled(bridge::EventRecipient::Kind::Window, "main"),
          8),
      bridge::listen_script("other", 2, bridge::EventRecipient::any(), 9),
  };
  // The first delivery also names 5, which no listen script above uses, and puts 1 before 0.
  input["deliver"] = {
      bridge::delivery_script(*bridge::EmittedEvent::make("ev", std::string(R"({"a":[1,"x"]})")),
                              {1, 5, 0}),
      bridge::delivery_script(*bridge::EmittedEvent::make("other"), {2}),
  };
  namespace fs = std::filesystem;
  const fs::path file =
      fs::temp_directory_path() / ("tavorin-event-page-" + std::to_string(::getpid()) + ".json");
  // The temporary stream closes at the end of this statement, so the file is complete before node
  // reads it.
  std::ofstream(file) << input.dump();
  const std::string command = "node '" + std::string(TAVORIN_SOURCE_DIR) +
                              "/tests/unit/families/event_page.js' '" + file.string() + "'";
  const int status = std::system(command.c_str());
  fs::remove(file);
  EXPECT_EQ(status, 0) << "see the FAIL lines above";
}
