#pragma once
// The hand-off of URLs and paths to the operating system's default handler,
// and the link-opener family that owns it as a shared service.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/app.h"
#include "support/result.h"

namespace tavorin::families {

// Which launcher command lines to build: the Linux build runs its own; the
// macOS lines are kept as a pure function so they stay tested everywhere.
enum class LauncherProfile { Linux, MacOS };

// The launcher's argument list for opening target, with app when given.
//   Linux: xdg-open TARGET, or gtk-launch APP TARGET
//   macOS: /usr/bin/open -- TARGET, or /usr/bin/open -a APP -- TARGET
std::vector<std::string> launcher_command(LauncherProfile profile, const std::string& target,
                                          const std::optional<std::string>& app = std::nullopt);

// "Launcher {command line} failed with {status}".
std::string launcher_failure(const std::vector<std::string>& argv, int status);

class LinkOpener {
 public:
  explicit LinkOpener(LauncherProfile profile = LauncherProfile::Linux) : profile_(profile) {}
  // Both wait for the launcher to exit, for two seconds at most; status 0,
  // or a launcher still running then, is success.
  Result<void> open(const std::string& target) const;
  Result<void> open_with(const std::string& target, const std::string& app) const;

 private:
  Result<void> run(const std::vector<std::string>& argv) const;
  LauncherProfile profile_;
};

// The file URL of an absolute path: invalid UTF-8 replaced by U+FFFD, then
// every byte outside the unreserved characters and "!$&'()*+,;=:@/"
// percent-encoded.
std::string file_url(std::string_view path);

// The family's settings, from its entry of the configuration: null, or an
// object whose only key is requireLiteralLeadingDot (a boolean).
struct OpenerSettings {
  std::optional<bool> require_literal_leading_dot;
};
Result<OpenerSettings> parse_opener_settings(const nlohmann::json& settings);

// The link-opener family: open_url, open_path and reveal_item_in_dir, on the
// worker pool. Its setup reads its settings and puts the LinkOpener and the
// settings into the state store.
bridge::CommandFamily opener_family();

}  // namespace tavorin::families
