// Calls and the document they come from: a call whose page has not the
// origin of the document its web view shows comes from a document since
// replaced, and both transports refuse it with the same text.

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
// stamped with the new document. Each transport refuses them, however the
// access table would have judged them, and answers the new document's own.
class ReplacedDocument : public ::testing::Test {
 protected:
  BridgeHarness h;
  platform::HeadlessWebView& web = h.open();

  // The answer to plugin:test|document from a page of `origin`: the text of
  // its answer, or of its refusal.
  std::string scheme_call(const std::string& origin) {
    auto r = BridgeHarness::post("plugin%3Atest%7Cdocument");
    for (auto& [name, value] : r.headers)
      if (name == "Origin") value = origin;
    auto answer = web.send_scheme_request("ipc", r);
    return answer ? text_of(answer->body) : "(no answer)";
  }
  std::string message_call(const std::string& origin) {
    web.clear_evaluated_scripts();
    web.post_message(BridgeHarness::message("plugin:test|document", nullptr), origin + "/page");
    h.rt->run_until_idle();
    auto ran = tavorin::testing::scripts_run(web);
    return ran.size() == 1 ? ran[0] : "(" + std::to_string(ran.size()) + " scripts)";
  }
};

TEST_F(ReplacedDocument, BothTransportsRefuseACallFromTheDocumentBefore) {
  const std::string refused = "\"" + std::string(bridge::kReplacedDocumentText) + "\"";
  ASSERT_TRUE(web.navigate(kPage));
  ASSERT_TRUE(web.navigate("https://other.example/"));  // another site: another web process
  const auto other = std::to_string(h.app->documents().current("main"));
  EXPECT_EQ(scheme_call(kOrigin), refused);
  EXPECT_EQ(message_call(kOrigin), "window.__SHELL_INTERNALS__.runCallback(22, " + refused + ")");
  // The new document's own calls meet the access table, which has nothing
  // for that site.
  EXPECT_EQ(scheme_call("https://other.example"),
            "\"Command plugin:test|document not allowed by ACL\"");

  ASSERT_TRUE(web.navigate(kPage));
  const auto back = std::to_string(h.app->documents().current("main"));
  EXPECT_NE(back, other);
  EXPECT_EQ(scheme_call(kOrigin), back);
  EXPECT_EQ(message_call(kOrigin), "window.__SHELL_INTERNALS__.runCallback(11, " + back + ")");
  EXPECT_EQ(scheme_call("https://other.example"), refused);
  EXPECT_EQ(message_call("https://other.example"),
            "window.__SHELL_INTERNALS__.runCallback(22, " + refused + ")");
}

// The refusal comes after the key check: a call without this run's key is
// still dropped unanswered, whatever document it names.
TEST_F(ReplacedDocument, AWrongKeyIsDroppedBeforeTheDocumentIsJudged) {
  ASSERT_TRUE(web.navigate("https://other.example/"));
  auto m = json::parse(BridgeHarness::message("plugin:test|document", nullptr));
  m["__SHELL_INVOKE_KEY__"] = "wrong";
  ::testing::internal::CaptureStderr();
  web.post_message(m.dump(), std::string(kOrigin) + "/page");
  h.rt->run_until_idle();
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(web.evaluated_scripts().empty());
}

}  // namespace
