#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/find_count.h"

using namespace tavorin::platform;

namespace {

// One line a step: what the bar asked or heard, then what it shows.
//   "search"     a new text; "clear" the text emptied
//   "next"/"prev" a step (a "-" after it: the bar had nothing to step through)
//   "found"/"none" the engine's answer to the oldest search or step
//   "count N"    the engine's answer to the oldest count
void run(FindCount& count, const std::string& op) {
  if (op == "search") count.restart(false);
  if (op == "clear") count.restart(true);
  if (op == "next" || op == "prev") {
    EXPECT_TRUE(count.step(op == "next")) << op;
  }
  if (op == "next-" || op == "prev-") {
    EXPECT_FALSE(count.step(op == "next-")) << op;
  }
  if (op == "found" || op == "none") count.found(op == "found");
  if (op.rfind("count ", 0) == 0) count.counted(std::stoull(op.substr(6)));
}

TEST(FindCount, ShowsWhichMatchOfHowManyAsTheEngineAnswers) {
  struct Case {
    const char* name;
    std::vector<std::string> ops;
    std::string label;
  };
  const Case cases[] = {
      {"nothing typed", {}, ""},
      {"asked, not answered", {"search"}, ""},
      {"found, not counted yet", {"search", "found"}, ""},
      {"the first of twelve", {"search", "found", "count 12"}, "1 of 12"},
      {"the count may come first", {"search", "count 12", "found"}, "1 of 12"},
      {"next", {"search", "found", "count 12", "next", "found"}, "2 of 12"},
      {"next wraps round to the first",
       {"search", "count 3", "found", "next", "next", "next"},
       "1 of 3"},
      {"previous from the first wraps to the last",
       {"search", "count 12", "found", "prev"},
       "12 of 12"},
      {"steps taken before the count are counted in",
       {"search", "next", "prev", "prev", "found", "found", "found", "count 5"},
       "5 of 5"},
      {"no match", {"search", "none", "count 0"}, "No matches"},
      {"no match is said before the count comes", {"search", "none"}, "No matches"},
      {"nothing to step through", {"search", "none", "count 0", "next-", "prev-"}, "No matches"},
      {"a step that finds nothing: the text left the page",
       {"search", "found", "count 4", "next", "none"},
       "No matches"},
      {"a text emptied shows nothing", {"search", "found", "count 4", "clear", "next-"}, ""},
      {"past the limit", {"search", "found", "count 1001", "next"}, "More than 1000 matches"},
      {"the limit itself is counted", {"search", "found", "count 1000", "prev"}, "1000 of 1000"},
  };
  for (const Case& c : cases) {
    FindCount count;
    for (const std::string& op : c.ops) run(count, op);
    EXPECT_EQ(count.label(), c.label) << c.name;
  }
}

TEST(FindCount, AnswersToAnOlderTextAreNotTakenForTheNewOnes) {
  // "w" then "wo" typed before either was answered: "w" had 9 matches,
  // "wo" has none.
  FindCount count;
  run(count, "search");
  run(count, "search");
  run(count, "found");
  run(count, "count 9");
  EXPECT_EQ(count.label(), "");
  run(count, "none");
  run(count, "count 0");
  EXPECT_EQ(count.label(), "No matches");
  // The other way round: the older found nothing, the newer finds two.
  run(count, "search");
  run(count, "search");
  run(count, "none");
  run(count, "count 0");
  EXPECT_EQ(count.label(), "");
  run(count, "found");
  run(count, "count 2");
  EXPECT_EQ(count.label(), "1 of 2");
}

TEST(FindCount, ManyPressesStayWithinOneRound) {
  FindCount count;
  for (const char* op : {"search", "found", "count 7"}) run(count, op);
  for (int i = 0; i < 7 * 1000 + 3; ++i) count.step(false);
  EXPECT_EQ(count.label(), "5 of 7");
  // Answers that never come (the bar was closed meanwhile) are forgotten.
  count.reset();
  for (const char* op : {"search", "found", "count 2"}) run(count, op);
  EXPECT_EQ(count.label(), "1 of 2");
}

}  // namespace
