#pragma once
// The directory codes of the path family and where each one is. The macOS
// table is a pure function of a profile, kept and tested on every build; the
// Linux table (XDG base and user directories) is the one this build runs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavorin::families {

enum class DirectoryCode : uint16_t {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};

// "$AUDIO" for 1 ... "$TEMPLATE" for 23; nullopt outside 1-23.
std::optional<std::string_view> directory_variable(uint16_t code);
std::optional<uint16_t> directory_code(std::string_view variable);

// `~`: HOME when set and not empty, else the account record's home.
std::optional<std::string> home_directory(const std::optional<std::string>& env_home,
                                          const std::optional<std::string>& account_home);
// The home directory in the user's account record (getpwuid_r).
std::optional<std::string> account_home_directory();
// The folder that holds the running executable (/proc/self/exe).
std::optional<std::string> executable_folder();
// `folder/../Resources` as a canonical absolute path, when it exists.
std::optional<std::string> resources_folder(const std::optional<std::string>& executable_folder);

struct MacOSProfile {
  std::optional<std::string> home;  // `~` already decided
  std::optional<std::string> tmpdir_env;
  std::optional<std::string> user_temp;  // the per-user temporary directory the system reports
  std::optional<std::string> executable_folder;
  std::string identifier;
};
std::optional<std::string> macos_directory(uint16_t code, const MacOSProfile& profile);

struct LinuxProfile {
  std::optional<std::string> home;  // `~` already decided
  // The environment, one variable at a time (unset: nullopt).
  std::function<std::optional<std::string>(std::string_view name)> env;
  std::optional<std::string> user_dirs;  // the text of $XDG_CONFIG_HOME/user-dirs.dirs
  std::optional<std::string> executable_folder;
  std::string identifier;
};
std::optional<std::string> linux_directory(uint16_t code, const LinuxProfile& profile);

// A user directory ("MUSIC", "DESKTOP", ...) from user-dirs.dirs text:
// `XDG_<NAME>_DIR="$HOME/..."` or an absolute path. A missing entry falls
// back as xdg-user-dir does: the home directory, or ~/Desktop for DESKTOP.
std::optional<std::string> xdg_user_dir(std::string_view name,
                                        const std::optional<std::string>& user_dirs,
                                        const std::optional<std::string>& home);

// The Linux profile of this process, read now.
LinuxProfile current_linux_profile(std::string identifier);

// The directory table this build runs, read from the process now: for the
// path family and for expanding path scopes (expand_path_variables).
std::function<std::optional<std::string>(uint16_t code)> current_directories(
    std::string identifier);

}  // namespace tavorin::families
