/*
 * Checks the values that build_shell_context puts together against the build's own constants and
 * settings. The tests read one shared context through context(), which builds it on first use, so
 * they can run in any order or alone. Most compare fields in memory; the last one takes the icon
 * names from the configuration and opens those files below the source directory, so it needs the
 * source tree at run time.
 */
#include <gtest/gtest.h>

#include "config/shell_context.h"
#include "support/url.h"

using namespace tavorin;

namespace {
// Built once, by whichever test calls first, and a build error is reported in that test. It is
// handed out const so that no test can change what the next one reads.
const config::ShellContext& context() {
  static const config::ShellContext ctx = [] {
    auto r = config::build_shell_context();
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return std::move(*r);
  }();
  return ctx;
}
}  // namespace

TEST(ShellContext, IdentityIsTheProductsOwn) {
  const auto& id = context().identity;
  EXPECT_EQ(id.name, "Tavorin");
  EXPECT_EQ(id.authors, TAVORIN_VENDOR);
  EXPECT_EQ(id.description, "Tavorin デスクトップアプリ");
  EXPECT_EQ(id.package_name, "morivel-desktop");
  EXPECT_EQ(context().config.identifier, TAVORIN_APP_ID);
  EXPECT_EQ(context().config.product_name, id.name);
}

// The version is held twice, as text in the configuration and as separate numbers in the identity.
// Both must match the build's constants, and the empty pre and build parts leave a plain
// major.minor.patch.
TEST(ShellContext, VersionTextAndIdentityVersionAgree) {
  const auto& v = context().identity.version;
  EXPECT_EQ(*context().config.version, TAVORIN_VERSION);
  EXPECT_EQ(v.to_string(), TAVORIN_VERSION);
  EXPECT_EQ(v.major, TAVORIN_VERSION_MAJOR);
  EXPECT_EQ(v.minor, TAVORIN_VERSION_MINOR);
  EXPECT_EQ(v.patch, TAVORIN_VERSION_PATCH);
  EXPECT_TRUE(v.pre.empty());
  EXPECT_TRUE(v.build.empty());
}

TEST(ShellContext, FrontendIsTheBuildTimeHttpsHostRoot) {
  const auto& c = context().config;
  EXPECT_EQ(c.frontend_url, config::build_settings().base_url);
  auto u = url::parse(c.frontend_url);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->path_string(), "/");
  // Writing the parsed URL out again must give the same text, so the setting has to be in normal
  // form already, trailing slash included.
  EXPECT_EQ(u->href(), c.frontend_url);
}

TEST(ShellContext, SecurityAndApplicationSettingsAreOff) {
  const auto& c = context().config;
  EXPECT_FALSE(c.freeze_prototype);
  EXPECT_EQ(c.pattern, "brownfield");
  EXPECT_FALSE(c.global_command_object);
  EXPECT_FALSE(context().global_command_scripts.has_value());
  EXPECT_TRUE(c.plugins.empty());
  EXPECT_FALSE(context().app_icon.has_value());
  EXPECT_TRUE(c.packaging);
  EXPECT_EQ(c.icon_files,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
}

TEST(ShellContext, DefaultWindowIconIsOpaque32x32Rgba) {
  const auto& icon = context().default_window_icon;
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  // 32 x 32 pixels at 4 bytes each make 4096. Alpha is the fourth byte of a pixel, so the loop
  // starts at 3 and steps by 4; index 7, for example, is reported as pixel 7 / 4 = 1.
  ASSERT_EQ(icon->rgba.size(), 4096u);
  for (size_t i = 3; i < icon->rgba.size(); i += 4) ASSERT_EQ(icon->rgba[i], 255) << "pixel " << i / 4;
}

TEST(ShellContext, AssetTableFindsNothing) {
  const auto& assets = context().assets;
  EXPECT_EQ(assets.size(), 0u);
  for (const char* path : {"index.html", "", "/index.html", "app.js"})
    EXPECT_FALSE(assets.get(path).has_value()) << path;
  EXPECT_TRUE(assets.global_csp_hashes().empty());
}

TEST(ShellContext, IconFilesAreRealImages) {
  // A file that can't be opened reads as empty, so the size check below fails and names it.
  auto read = [](const std::string& name) {
    std::string path = std::string(TAVORIN_SOURCE_DIR) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string data;
    if (!f) return data;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    std::fclose(f);
    return data;
  };
  for (const auto& file : context().config.icon_files) {
    auto data = read(file);
    ASSERT_GT(data.size(), 8u) << file;
    // The .ico signature contains zero bytes, so its length is given as 4; without it the string
    // would end at the first zero and the comparison would check nothing.
    std::string magic = file.ends_with(".png")    ? std::string("\x89PNG\r\n\x1a\n")
                        : file.ends_with(".icns") ? std::string("icns")
                                                  : std::string("\0\0\1\0", 4);
    EXPECT_EQ(data.substr(0, magic.size()), magic) << file;
  }
}
