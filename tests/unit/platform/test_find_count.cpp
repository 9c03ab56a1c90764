#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/find_count.h"

using namespace tavorin::platform;

namespace {

// One word an operation, what the bar asked or heard:
//   "search"       a new text; "clear" the text emptied
//   "next"/"prev"  a step ("next-"/"prev-": the bar had nothing to step through)
//   "found N"      the engine's answer to the oldest search or step: N matches
//   "none"         the same, finding nothing
void run(FindCount& count, const std::string& op) {
  if (op == "search" || op == "clear") count.restart(op == "clear");
  if (op == "next" || op == "prev") {
    EXPECT_TRUE(count.step(op == "next")) << op;
  }
  if (op == "next-" || op == "prev-") {
    EXPECT_FALSE(count.step(op == "next-")) << op;
  }
  if (op == "none") count.found(0);
  if (op.rfind("found ", 0) == 0) count.found(std::stoull(op.substr(6)));
}

std::string label_after(const std::vector<std::string>& ops) {
  FindCount count;
  for (const std::string& op : ops) run(count, op);
  return count.label();
}

TEST(FindCount, ShowsWhichMatchOfHowManyAsTheEngineAnswers) {
  struct Case {
    const char* name;
    std::vector<std::string> ops;
    std::string label;
  };
  // A step's own answer carries the engine's 1: it finds, it does not count.
  const Case cases[] = {
      {"nothing typed", {}, ""},
      {"asked, not answered", {"search"}, ""},
      {"the first of twelve", {"search", "found 12"}, "1 of 12"},
      {"next", {"search", "found 12", "next", "found 1"}, "2 of 12"},
      {"next counts before its answer", {"search", "found 12", "next"}, "2 of 12"},
      {"next wraps round to the first",
       {"search", "found 3", "next", "next", "next", "found 1", "found 1", "found 1"},
       "1 of 3"},
      {"previous from the first wraps to the last", {"search", "found 12", "prev"}, "12 of 12"},
      {"steps taken before the search answered are counted in",
       {"search", "next", "prev", "prev", "found 5", "found 1", "found 1", "found 1"},
       "5 of 5"},
      {"no match", {"search", "none"}, "No matches"},
      {"nothing to step through", {"search", "none", "next-", "prev-"}, "No matches"},
      {"a step that finds nothing: the text left the page",
       {"search", "found 4", "next", "none"},
       "No matches"},
      {"a text emptied shows nothing", {"search", "found 4", "clear", "next-"}, ""},
      {"past the limit", {"search", "found 1001", "next"}, "More than 1000 matches"},
      {"the limit itself is counted", {"search", "found 1000", "prev"}, "1000 of 1000"},
      // "w" then "wo" typed before either was answered.
      {"an older text's count is not the newer's", {"search", "search", "found 9"}, ""},
      {"an older text's matches", {"search", "search", "found 9", "none"}, "No matches"},
      {"an older text's failure", {"search", "search", "none", "found 2"}, "1 of 2"},
      {"an older text's step",
       {"search", "found 9", "next", "search", "none", "found 3"},
       "1 of 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(label_after(c.ops), c.label) << c.name;
}

TEST(FindCount, ManyPressesStayWithinOneRound) {
  FindCount count;
  for (const char* op : {"search", "found 7"}) run(count, op);
  for (int i = 0; i < 7 * 1000 + 3; ++i) {
    count.step(false);
    count.found(1);
  }
  EXPECT_EQ(count.label(), "5 of 7");
  // Answers that never come (the bar was closed meanwhile) are forgotten.
  count.step(true);
  count.reset();
  for (const char* op : {"search", "found 2"}) run(count, op);
  EXPECT_EQ(count.label(), "1 of 2");
}

}  // namespace
