#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "access/scope.h"
#include "bridge/dispatcher.h"
#include "families/common.h"
#include "families/directories.h"
#include "families/opener.h"
#include "families/opener_scope.h"
#include "platform/child_process.h"
#include "support/code_point.h"

namespace tavorin::families {

std::vector<std::string> launcher_command(LauncherProfile profile, const std::string& target,
                                          const std::optional<std::string>& app) {
  if (profile == LauncherProfile::MacOS) {
    // "--" keeps a target beginning with "-" from being read as an option.
    if (app) return {"/usr/bin/open", "-a", *app, "--", target};
    return {"/usr/bin/open", "--", target};
  }
  // Neither xdg-open nor gtk-launch takes "--", and either would read a
  // target beginning with "-" as an option (xdg-open answers --version with
  // success and opens nothing). Such a target can only be a relative path,
  // which "./" names unchanged. gtk-launch takes the application's desktop
  // id, as open -a takes its name.
  const std::string safe = !target.empty() && target[0] == '-' ? "./" + target : target;
  if (app) return {"gtk-launch", *app, safe};
  return {"xdg-open", safe};
}

std::string launcher_failure(const std::vector<std::string>& argv, int status) {
  std::string line;
  for (const auto& a : argv) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  return "Launcher " + line + " failed with " + std::to_string(status);
}

Result<void> LinkOpener::run(const std::vector<std::string>& argv) const {
  // A launcher still running by then has found the handler and runs it.
  static constexpr std::chrono::seconds kPatience{2};
  auto status = platform::run_and_wait(argv, kPatience);
  if (!status) return fail(status.error());
  if (*status && **status != 0) return fail(launcher_failure(argv, **status));
  return {};
}

Result<void> LinkOpener::open(const std::string& target) const {
  return run(launcher_command(profile_, target));
}

Result<void> LinkOpener::open_with(const std::string& target, const std::string& app) const {
  // gtk-launch would take such a name as an option ("--help" even exits 0
  // having opened nothing), and no desktop id begins with "-".
  if (profile_ == LauncherProfile::Linux && !app.empty() && app[0] == '-')
    return fail("no application can be named `" + app + "`: it reads as an option");
  return run(launcher_command(profile_, target, app));
}

std::string file_url(std::string_view path) {
  static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@/";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < path.size();) {
    const Utf8Step step = decode_utf8_at(path, i);
    if (step.valid)
      text.append(path, i, step.length);
    else
      append_utf8(text, 0xFFFD);
    i += step.length;
  }
  std::string url = "file://";
  for (unsigned char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || (c != 0 && kKept.find(static_cast<char>(c)) != std::string_view::npos)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

Result<OpenerSettings> parse_opener_settings(const nlohmann::json& settings) {
  OpenerSettings out;
  if (settings.is_null()) return out;
  if (!settings.is_object())
    return fail(std::string("invalid opener settings: expected an object, but is ") +
                settings.type_name());
  for (const auto& [key, value] : settings.items()) {
    if (key != "requireLiteralLeadingDot")
      return fail("invalid opener settings: unknown key `" + key +
                  "`, expected `requireLiteralLeadingDot`");
    if (!value.is_boolean())
      return fail(std::string("invalid opener settings: `requireLiteralLeadingDot` must be a "
                              "boolean, but is ") +
                  value.type_name());
    out.require_literal_leading_dot = value.get<bool>();
  }
  return out;
}

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInAppBrowser = "inAppBrowser";

// The program a request names: as given, which a refusal repeats, and as
// it is opened with, "inAppBrowser" naming the default handler.
struct Program {
  std::optional<std::string> given;
  std::optional<std::string> launch;
};

Result<Program> program_arg(const access::AuthorisedRequest& r) {
  auto with = bridge::optional_arg<std::string>(r, "with");
  if (!with) return fail(with.error());
  Program program{*with, *with};
  if (program.launch == kInAppBrowser) program.launch.reset();
  return program;
}

std::string suffix(const Program& program) {
  return program.given ? " with " + *program.given : "";
}

struct Entries {
  OpenerEntries allow, deny;
};

// The request's own scope entries followed by the family's.
Result<Entries> scope_entries(bridge::App& app, const access::AuthorisedRequest& r) {
  Entries out;
  const auto& table = authoriser(app).table;
  if (!table) return out;
  TAVORIN_TRY(request, access::request_scope<OpenerScopeEntry>(*table, r));
  TAVORIN_TRY(family, access::family_scope<OpenerScopeEntry>(*table, "opener"));
  out.allow = std::move(request.allow);
  out.allow.insert(out.allow.end(), family.allow.begin(), family.allow.end());
  out.deny = std::move(request.deny);
  out.deny.insert(out.deny.end(), family.deny.begin(), family.deny.end());
  return out;
}

Outcome open_target(bridge::App& app, const std::string& target,
                    const std::optional<std::string>& program) {
  auto opener = app.state().get<LinkOpener>("LinkOpener");
  if (!program) return done(opener->open(target));
  return done(opener->open_with(target, *program));
}

Outcome open_url(bridge::App& app, const access::AuthorisedRequest& r) {
  TAVORIN_TRY(url, bridge::arg<std::string>(r, "url"));
  TAVORIN_TRY(program, program_arg(r));
  TAVORIN_TRY(entries, scope_entries(app, r));
  if (!url_admitted(url, program.launch, entries.allow, entries.deny))
    return fail("Not allowed to open url " + url + suffix(program));
  return open_target(app, url, program.launch);
}

Outcome open_path(bridge::App& app, const access::AuthorisedRequest& r) {
  TAVORIN_TRY(path, bridge::arg<std::string>(r, "path"));
  TAVORIN_TRY(program, program_arg(r));
  TAVORIN_TRY(entries, scope_entries(app, r));
  auto settings = app.state().get<OpenerSettings>("OpenerSettings");
  TAVORIN_TRY(scope, PathScope::build(entries.allow, entries.deny,
                                      settings->require_literal_leading_dot.value_or(true)));
  // The path that was checked is the one opened: a link swapped in between
  // cannot redirect it, and a NUL (which would cut the path short on its way
  // to the launcher) is never admitted.
  const auto resolved = resolve_scope_path(path);
  if (path.find('\0') != std::string::npos || !resolved || !scope.admits(*resolved, program.launch))
    return fail("Not allowed to open path " + path + suffix(program));
  return open_target(app, *resolved, program.launch);
}

Outcome reveal_item_in_dir(bridge::App& app, const access::AuthorisedRequest& r) {
  TAVORIN_TRY(paths, bridge::arg<std::vector<std::string>>(r, "paths"));
  std::vector<std::string> canonical, urls;
  for (const auto& path : paths) {
    // A NUL would cut the path short on its way to the system.
    std::error_code ec = std::make_error_code(std::errc::invalid_argument);
    fs::path c;
    if (path.find('\0') == std::string::npos) c = fs::canonical(fs::path(path), ec);
    if (ec) return fail(ec.message());
    canonical.push_back(c.string());
    urls.push_back(file_url(canonical.back()));
  }
  TAVORIN_TRY(shown, app.runtime().file_viewer().show_items(urls));
  if (shown) return null_value();
  // No file manager to ask: open each containing folder once, in order.
  std::vector<std::string> folders;
  for (const auto& c : canonical) {
    std::string folder = fs::path(c).parent_path().string();
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    auto opened = open_target(app, folder, std::nullopt);
    if (!opened) return opened;
  }
  return null_value();
}

}  // namespace

bridge::CommandFamily opener_family() {
  CommandTable t;
  t["open_url"] = {open_url, Run::Pool};
  t["open_path"] = {open_path, Run::Pool};
  t["reveal_item_in_dir"] = {reveal_item_in_dir, Run::Pool};
  bridge::CommandFamily family;
  family.name = "opener";
  family.handler = table_handler(std::move(t));
  // No link-interception script: with this program's access table an
  // intercepted click would be refused and the link would open nowhere,
  // while left alone a target=_blank click reaches the new-window policy and
  // opens in the user's browser.
  family.setup = [](bridge::App& app, const nlohmann::json& settings) -> Result<void> {
    TAVORIN_TRY(parsed, parse_opener_settings(settings));
    set_scope_directories(current_directories(app.context().config.identifier));
    app.state().put(std::make_shared<OpenerSettings>(parsed));
    app.state().put(std::make_shared<LinkOpener>(LauncherProfile::Linux));
    return {};
  };
  return family;
}

}  // namespace tavorin::families
