/*
 * Checks how a light or dark theme is picked. One test maps a numeric colour scheme to an optional
 * theme; the other walks a table of inputs through AppearanceChoice to pin down which source wins.
 */
#include <gtest/gtest.h>

#include "platform/appearance.h"

using namespace tavorin::platform;

namespace {

TEST(ColorScheme, OneIsDarkTwoIsLightEverythingElseStatesNothing) {
  EXPECT_EQ(theme_of_color_scheme(1), Theme::Dark);
  EXPECT_EQ(theme_of_color_scheme(2), Theme::Light);
  for (uint32_t value : {0u, 3u, 0xffffffffu})
    EXPECT_EQ(theme_of_color_scheme(value), std::nullopt) << value;
}

TEST(AppearanceChoice, TheApplicationsChoiceThenTheDesktopsThenTheToolkits) {
  struct Case {
    std::optional<Theme> chosen, desktop;
    bool toolkit_dark;
    std::optional<Theme> forced;
    Theme effective;
  };
  // Only when both optionals are empty is forced() empty, and only then does toolkit_dark decide.
  // In the fourth row a light desktop meets a dark toolkit, and both answers are Light.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, std::nullopt, Theme::Light},
      {std::nullopt, std::nullopt, true, std::nullopt, Theme::Dark},
      {std::nullopt, Theme::Dark, false, Theme::Dark, Theme::Dark},
      {std::nullopt, Theme::Light, true, Theme::Light, Theme::Light},
      {Theme::Light, Theme::Dark, true, Theme::Light, Theme::Light},
      {Theme::Dark, Theme::Light, false, Theme::Dark, Theme::Dark},
      {Theme::Dark, std::nullopt, false, Theme::Dark, Theme::Dark},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    AppearanceChoice choice{c.chosen, c.desktop};
    EXPECT_EQ(choice.forced(), c.forced) << "case " << i;
    EXPECT_EQ(choice.effective(c.toolkit_dark), c.effective) << "case " << i;
  }
}

}  // namespace
