#pragma once
// Everything fixed when the program is built: the configuration record, the
// package identity, the default window icon, the (empty) asset table and the
// resolved access table. Built once at start, read-only afterwards.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"
#include "support/semver.h"

namespace tavorin::access {
class AccessTable;
}

namespace tavorin::config {

struct ShellConfig {
  // Identity section.
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  // Build section: where the page comes from (a remote URL here).
  std::string frontend_url;
  // Application section.
  bool freeze_prototype = false;
  std::string pattern = "brownfield";
  bool global_command_object = false;
  // Packaging section.
  bool packaging = true;
  std::vector<std::string> icon_files;
  std::string minimum_system_version;
  // Per-family settings, by family name (none here).
  std::map<std::string, nlohmann::json> plugins;
};

struct AppIdentity {
  std::string name;
  Version version;  // SemVer 2.0.0
  std::string authors;
  std::string description;
  std::string package_name;
};

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // 4 bytes a pixel, rows top to bottom
};

// The page assets the shell could serve itself; this program carries none,
// so every look-up, "index.html" included, finds nothing.
class AssetTable {
 public:
  std::optional<std::vector<uint8_t>> get(std::string_view path) const;
  size_t size() const { return assets_.size(); }
  const std::vector<std::string>& global_csp_hashes() const { return csp_hashes_; }

 private:
  std::map<std::string, std::vector<uint8_t>, std::less<>> assets_;
  std::vector<std::string> csp_hashes_;
};

struct ShellContext {
  ShellConfig config;
  AppIdentity identity;
  AssetTable assets;
  std::optional<RgbaImage> default_window_icon;
  std::optional<std::vector<uint8_t>> app_icon;
  std::shared_ptr<access::AccessTable> access_table;
  std::optional<std::vector<std::string>> global_command_scripts;
};

// The build-time constants baked in by CMake.
struct BuildSettings {
  std::string base_url;          // the hosted application's base URL
  std::string trusted_cert_pem;  // empty when none is configured
  std::optional<std::string> bundle_type;
  std::string shell_version;
  // The product's identity, as the CMake project states it.
  std::string version;
  std::string app_id;
  std::string vendor;
};
const BuildSettings& build_settings();

// Builds the ShellContext from the build-time constants. Fails only when a
// built-in value does not parse, which the build already rules out.
Result<ShellContext> build_shell_context();

}  // namespace tavorin::config
