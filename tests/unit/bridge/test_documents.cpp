// Calls and the document they come from: a call the access table allows
// whose page has not the origin of the document its web view shows comes
// from a document since replaced, and both transports refuse it with the
// same text.

#include <gtest/gtest.h>

#include "bridge/documents.h"
#include "bridge/harness.h"
#include "bridge/scripts_run.h"

using namespace tavorin;
using namespace tavorin::bridge_test;
using nlohmann::json;

namespace {

TEST(DocumentStamp, AdmitsTheCommittedDocumentsOriginOnly) {
  struct Case {
    const char* committed;  // null: nothing committed yet
    const char* caller;
    bool admitted;
  };
  const Case cases[] = {
      {"https://app.example/bookings", "https://app.example", true},
      {"https://app.example/bookings", "https://app.example/other?x#y", true},
      {"https://app.example/", "https://app.example:443/", true},  // the default port
      {"shell://localhost/index.html", "shell://localhost", true},
      {"blob:https://app.example/5e1c", "https://app.example", true},
      {"https://app.example/", "blob:https://app.example/5e1c", true},
      {"blob:https://app.example/5e1c", "https://other.example", false},
      {"https://app.example/", "https://app.example:8443/", false},
      {"https://app.example/", "http://app.example/", false},
      {"https://app.example/", "https://sub.app.example/", false},
      {"https://app.example/", "https://other.example/", false},
      {"shell://localhost/", "shell://other/", false},
      // Opaque origins match nothing, not even their own URL.
      {"about:blank", "about:blank", false},
      {"data:text/html,x", "data:text/html,x", false},
      {"file:///home/a.html", "file:///home/a.html", false},
      {"not a url", "https://app.example/", false},
      // Before the first commit no document can have been replaced.
      {nullptr, "https://other.example/", true},
  };
  for (const auto& c : cases) {
    bridge::Documents documents;
    if (c.committed) documents.commit("main", c.committed);
    auto caller = url::parse(c.caller);
    ASSERT_TRUE(caller.has_value()) << c.caller;
    EXPECT_EQ(documents.stamp("main").admits(*caller), c.admitted)
        << (c.committed ? c.committed : "(none)") << " <- " << c.caller;
  }
  // The stamp is the web view's own; forgetting the web view starts it over.
  bridge::Documents documents;
  const uint64_t first = documents.commit("main", "https://app.example/");
  EXPECT_GT(documents.commit("other", "https://other.example/"), first);
  EXPECT_EQ(documents.stamp("main").number, first);
  EXPECT_EQ(documents.stamp("main").origin, "https://app.example");
  documents.forget("main");
  EXPECT_EQ(documents.stamp("main").number, 0u);
}

// After a cross-site commit the old document's last calls can still come in,
// stamped with the new document. A call meets the access table first, with
// its own origin: one the table refuses gets the table's answer, one it
// allows is refused when its page has not the origin of the document shown.
class ReplacedDocument : public ::testing::Test {
 protected:
  static constexpr const char* kOtherSite = "https://other.example";
  static constexpr const char* kFrame = "https://frame.example";  // granted nowhere

  enum class Answer { kDocument, kTable, kReplaced };

  // Calls plugin:test|document from a page of `origin` on both transports
  // and checks each answers `expected`: the number of the document shown,
  // the table's refusal, or the replaced document's.
  static void expect_calls(BridgeHarness& h, platform::HeadlessWebView& web,
                           const std::string& origin, Answer expected) {
    SCOPED_TRACE(origin);
    std::string text;
    switch (expected) {
      case Answer::kDocument:
        text = std::to_string(h.app->documents().current("main"));
        break;
      case Answer::kTable:
        text = "\"Command plugin:test|document not allowed by ACL\"";
        break;
      case Answer::kReplaced:
        text = "\"" + std::string(bridge::kReplacedDocumentText) + "\"";
        break;
    }
    auto r = BridgeHarness::post("plugin%3Atest%7Cdocument");
    for (auto& [name, value] : r.headers)
      if (name == "Origin") value = origin;
    auto answer = web.send_scheme_request("ipc", r);
    EXPECT_EQ(answer ? text_of(answer->body) : "(no answer)", text) << "scheme";

    web.clear_evaluated_scripts();
    web.post_message(BridgeHarness::message("plugin:test|document", nullptr), origin + "/page");
    h.rt->run_until_idle();
    const auto ran = tavorin::testing::scripts_run(web);
    const std::string callback = expected == Answer::kDocument ? "11" : "22";
    EXPECT_EQ(ran, std::vector<std::string>{"window.__SHELL_INTERNALS__.runCallback(" + callback +
                                            ", " + text + ")"})
        << "message";
  }
};

// The table grants the frontend's site only: every other origin gets the
// table's answer, whether it is a frame's or the document's before.
TEST_F(ReplacedDocument, AnOriginTheTableRefusesGetsTheTablesAnswer) {
  BridgeHarness h;
  auto& web = h.open();
  ASSERT_TRUE(web.navigate(kPage));
  expect_calls(h, web, kOrigin, Answer::kDocument);
  expect_calls(h, web, kFrame, Answer::kTable);

  ASSERT_TRUE(web.navigate(std::string(kOtherSite) + "/"));  // another site: another web process
  expect_calls(h, web, kOrigin, Answer::kReplaced);
  expect_calls(h, web, kOtherSite, Answer::kTable);  // the document shown, granted nothing
  expect_calls(h, web, kFrame, Answer::kTable);

  ASSERT_TRUE(web.navigate(kPage));
  expect_calls(h, web, kOtherSite, Answer::kTable);
  expect_calls(h, web, kOrigin, Answer::kDocument);
}

// Both sites granted: the late calls of the site before are refused as a
// replaced document's, each way round, while the site shown is answered.
TEST_F(ReplacedDocument, AGrantedOriginIsRefusedOnceItsDocumentIsReplaced) {
  BridgeHarness h({std::string(kOtherSite) + "/*"});
  auto& web = h.open();
  ASSERT_TRUE(web.navigate(kPage));
  expect_calls(h, web, kOtherSite, Answer::kReplaced);  // granted, but not the document shown
  expect_calls(h, web, kFrame, Answer::kTable);

  ASSERT_TRUE(web.navigate(std::string(kOtherSite) + "/"));
  const uint64_t other = h.app->documents().current("main");
  expect_calls(h, web, kOrigin, Answer::kReplaced);
  expect_calls(h, web, kOtherSite, Answer::kDocument);
  expect_calls(h, web, kFrame, Answer::kTable);

  ASSERT_TRUE(web.navigate(kPage));
  EXPECT_NE(h.app->documents().current("main"), other);
  expect_calls(h, web, kOtherSite, Answer::kReplaced);
  expect_calls(h, web, kOrigin, Answer::kDocument);
}

// The refusal comes after the key check: a call without this run's key is
// still dropped unanswered, whatever document it names.
TEST_F(ReplacedDocument, AWrongKeyIsDroppedBeforeTheDocumentIsJudged) {
  BridgeHarness h;
  auto& web = h.open();
  ASSERT_TRUE(web.navigate(std::string(kOtherSite) + "/"));
  auto m = json::parse(BridgeHarness::message("plugin:test|document", nullptr));
  m["__SHELL_INVOKE_KEY__"] = "wrong";
  ::testing::internal::CaptureStderr();
  web.post_message(m.dump(), std::string(kOrigin) + "/page");
  h.rt->run_until_idle();
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(web.evaluated_scripts().empty());
}

}  // namespace
