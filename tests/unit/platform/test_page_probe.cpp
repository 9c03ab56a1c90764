#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/headless.h"
#include "platform/page_probe.h"

using namespace tavorin::platform;
using namespace std::chrono_literals;

namespace {

// A page the test answers for, on the headless runtime's clock.
struct Page {
  headless::HeadlessRuntime rt;
  std::vector<uint64_t> asked;
  std::vector<bool> reports;
  bool visible = true;
  PageProbe probe{rt,
                  {[this](uint64_t check) { asked.push_back(check); }, [this] { return visible; },
                   [this](bool responsive) { reports.push_back(responsive); }}};
};

using Reports = std::vector<bool>;
using Asked = std::vector<uint64_t>;

}  // namespace

TEST(PageProbe, OneInputFindsAFrozenPageAtTheDeadlineAndItsAnswerEndsIt) {
  Page page;
  page.probe.input();
  EXPECT_EQ(page.asked, Asked{1});
  page.rt.advance(PageProbe::kDeadline - 1ms);
  EXPECT_EQ(page.reports, Reports{});
  page.rt.advance(1ms);
  EXPECT_EQ(page.reports, Reports{false});
  EXPECT_FALSE(page.probe.responsive());
  // While it hangs, more input asks nothing more, and nothing runs.
  page.rt.advance(PageProbe::kSpacing);
  for (int i = 0; i < 3; ++i) page.probe.input();
  EXPECT_EQ(page.asked, Asked{1});
  EXPECT_EQ(page.rt.timers(), 0u);
  page.probe.answered(1);
  EXPECT_EQ(page.reports, (Reports{false, true}));
  EXPECT_EQ(page.rt.timers(), 0u);
}

TEST(PageProbe, APageThatAnswersLeavesNoTimerAndIsNotAskedWithoutInput) {
  Page page;
  page.probe.input();
  page.probe.answered(1);
  EXPECT_EQ(page.rt.timers(), 0u);
  page.rt.advance(1min);
  EXPECT_EQ(page.asked, Asked{1});
  EXPECT_EQ(page.reports, Reports{});
  // A commit answers an open check as well as the page's own answer does.
  page.probe.input();
  page.probe.alive();
  page.rt.advance(PageProbe::kDeadline);
  EXPECT_EQ(page.asked, (Asked{1, 2}));
  EXPECT_EQ(page.reports, Reports{});
  EXPECT_EQ(page.rt.timers(), 0u);
}

TEST(PageProbe, InputSoonAfterACheckIsCheckedOnceTheSpacingAllows) {
  Page page;
  page.probe.input();
  page.probe.answered(1);
  page.rt.advance(500ms);
  for (int i = 0; i < 10; ++i) page.probe.input();  // typing: one check put off
  EXPECT_EQ(page.asked, Asked{1});
  EXPECT_EQ(page.rt.timers(), 1u);
  page.rt.advance(PageProbe::kSpacing - 500ms - 1ms);
  EXPECT_EQ(page.asked, Asked{1});
  page.rt.advance(1ms);
  EXPECT_EQ(page.asked, (Asked{1, 2}));
  // The page froze just after its first answer: found all the same.
  page.rt.advance(PageProbe::kDeadline);
  EXPECT_EQ(page.reports, Reports{false});
  page.probe.answered(2);
  // Once the spacing has passed, input is checked at once.
  page.rt.advance(PageProbe::kSpacing);
  page.probe.input();
  EXPECT_EQ(page.asked, (Asked{1, 2, 3}));
}

TEST(PageProbe, APageThatCannotBeSeenIsNotChecked) {
  Page page;
  page.visible = false;
  page.probe.input();
  EXPECT_EQ(page.asked, Asked{});
  EXPECT_EQ(page.rt.timers(), 0u);
  // Hidden while a check waits for the spacing: it is not made.
  page.visible = true;
  page.probe.input();
  page.probe.answered(1);
  page.probe.input();
  page.visible = false;
  page.rt.advance(PageProbe::kSpacing + PageProbe::kDeadline);
  EXPECT_EQ(page.asked, Asked{1});
  EXPECT_EQ(page.reports, Reports{});
  EXPECT_EQ(page.rt.timers(), 0u);
}

TEST(PageProbe, ACheckLeftUnansweredWhileThePageCannotBeTouchedCountsForNothing) {
  Page page;
  page.probe.input();
  page.visible = false;  // minimised, or a dialog of the page's waits for the user
  page.rt.advance(PageProbe::kDeadline);
  EXPECT_EQ(page.reports, Reports{});
  EXPECT_TRUE(page.probe.responsive());
  EXPECT_EQ(page.rt.timers(), 0u);
  // Back in reach, the next input asks again, and its answer alone counts.
  page.visible = true;
  page.rt.advance(PageProbe::kSpacing);
  page.probe.input();
  EXPECT_EQ(page.asked, (Asked{1, 2}));
  page.probe.answered(1);
  page.rt.advance(PageProbe::kDeadline);
  EXPECT_EQ(page.reports, Reports{false});
}

TEST(PageProbe, TheEngineAndTheChecksMakeOneState) {
  {
    // The engine first: a check's answer does not end what the engine finds.
    Page page;
    page.probe.engine_changed(false);
    page.probe.input();
    page.rt.advance(PageProbe::kDeadline);
    page.probe.answered(1);
    EXPECT_EQ(page.reports, Reports{false});
    page.probe.engine_changed(true);
    EXPECT_EQ(page.reports, (Reports{false, true}));
  }
  {
    // A check first: the engine hearing from the page ends it, and the
    // late answer changes nothing.
    Page page;
    page.probe.input();
    page.rt.advance(PageProbe::kDeadline);
    page.probe.engine_changed(false);
    EXPECT_EQ(page.reports, Reports{false});
    page.probe.engine_changed(true);
    EXPECT_EQ(page.reports, (Reports{false, true}));
    page.probe.answered(1);
    EXPECT_EQ(page.reports, (Reports{false, true}));
    EXPECT_EQ(page.rt.timers(), 0u);
  }
}

TEST(PageProbe, AfterTheWebProcessEndsOnlyTheNewChecksAnswerCounts) {
  Page page;
  page.probe.engine_changed(false);
  page.probe.input();
  page.rt.advance(PageProbe::kDeadline);
  page.probe.process_ended();  // the hung process is gone, and both its states
  EXPECT_EQ(page.reports, (Reports{false, true}));
  EXPECT_EQ(page.rt.timers(), 0u);
  page.rt.advance(PageProbe::kSpacing);
  page.probe.input();
  EXPECT_EQ(page.asked, (Asked{1, 2}));
  page.probe.answered(1);  // the old process's, late
  page.rt.advance(PageProbe::kDeadline);
  EXPECT_EQ(page.reports, (Reports{false, true, false}));
  page.probe.answered(2);
  EXPECT_EQ(page.reports, (Reports{false, true, false, true}));
}
