#include "bridge/families/opener.h"

#include <memory>

#include "platform/launcher.h"

namespace tavorin::bridge {

std::vector<std::string> launcher_command(LauncherProfile profile, const std::string& target,
                                          const std::optional<std::string>& app) {
  if (profile == LauncherProfile::MacOS) {
    // "--" keeps a target beginning with "-" from being read as an option.
    if (app) return {"/usr/bin/open", "-a", *app, "--", target};
    return {"/usr/bin/open", "--", target};
  }
  // xdg-open refuses a target beginning with "-" itself; gtk-launch takes the
  // application's desktop id, as open -a takes its name.
  if (app) return {"gtk-launch", *app, target};
  return {"xdg-open", target};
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
  auto status = platform::run_and_wait(argv);
  if (!status) return fail(status.error());
  if (*status != 0) return fail(launcher_failure(argv, *status));
  return {};
}

Result<void> LinkOpener::open(const std::string& target) const {
  return run(launcher_command(profile_, target));
}

Result<void> LinkOpener::open_with(const std::string& target, const std::string& app) const {
  return run(launcher_command(profile_, target, app));
}

CommandFamily opener_family() {
  CommandFamily family;
  family.name = "opener";
  // The page may call none of this family's commands (no grant names them),
  // so none is recognised yet.
  family.handler = [](App&, access::AuthorisedRequest&) { return false; };
  family.setup = [](App& app, const nlohmann::json&) -> Result<void> {
    app.state().put(std::make_shared<LinkOpener>(LauncherProfile::Linux));
    return {};
  };
  return family;
}

}  // namespace tavorin::bridge
