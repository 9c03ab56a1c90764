/*
 * Fills the ShellContext from the build settings and checks the frontend URL, the version, the
 * icon's size and the access table in that order. The first check that fails ends the work with
 * its own message, and no partly filled context is returned.
 */
#include "config/shell_context.h"

#include <string_view>

#include "access/generated_table.h"
#include "support/url.h"

namespace tavorin::config {

extern const std::string_view default_icon_rgba;

std::optional<std::vector<uint8_t>> AssetTable::get(std::string_view path) const {
  // The map's transparent std::less<> lets the string_view be looked up without building a
  // std::string.
  auto it = assets_.find(path);
  if (it == assets_.end()) return std::nullopt;
  return it->second;
}

Result<ShellContext> build_shell_context() {
  const auto& build = build_settings();
  ShellContext ctx;

  auto& c = ctx.config;
  c.product_name = "Tavorin";
  c.version = build.version;
  c.identifier = build.app_id;
  c.frontend_url = build.base_url;
  c.packaging = true;
  c.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                  "icons/icon.icns", "icons/icon.ico"};
  c.minimum_system_version = "10.13";

  // The four values parsed at construction; the build has checked each, so a
  // failure here means a broken build and ends start-up.
  if (auto u = url::parse(c.frontend_url); !u)
    return fail("invalid frontend URL `" + c.frontend_url + "`: " + u.error());
  auto version = parse_version(*c.version);
  if (!version) return fail("invalid version `" + *c.version + "`: " + version.error());

  ctx.identity = AppIdentity{*c.product_name, *version, build.vendor, "Tavorin デスクトップアプリ",
                             "morivel-desktop"};

  // 32 by 32 pixels at 4 bytes each make 4096 bytes; data of another length would not match the
  // dimensions given to RgbaImage below.
  if (default_icon_rgba.size() != 32 * 32 * 4) return fail("default window icon is not 32x32 RGBA");
  ctx.default_window_icon = RgbaImage{
      32, 32, std::vector<uint8_t>(default_icon_rgba.begin(), default_icon_rgba.end())};

  auto table = access::build_access_table(c.frontend_url);
  if (!table) return fail("invalid access table: " + table.error());
  ctx.access_table = std::move(*table);
  return ctx;
}

}  // namespace tavorin::config
