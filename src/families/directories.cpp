/*
 * Turns numeric directory codes into folder paths, and codes into variable names and back. For the
 * running process, a Linux profile is gathered first: home, executable folder, identifier and the
 * text of the user directories file. The returned function then answers each code from that shared
 * profile. Those values are fixed when the profile is made, but environment variables are looked
 * up again on each query that needs one. A folder that cannot be determined is reported as
 * nullopt, not as an error.
 */
#include "families/directories.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

namespace tavorin::families {

namespace {

// The position is the code minus one, so the order must match DirectoryCode exactly: "$DESKTOP" at
// index 17 is code 18. An entry moved here alone would shift the names of others.
constexpr std::array<std::string_view, 23> kVariables = {
    "$AUDIO",     "$CACHE",   "$CONFIG",       "$DATA",     "$LOCALDATA", "$DOCUMENT",
    "$DOWNLOAD",  "$PICTURE", "$PUBLIC",       "$VIDEO",    "$RESOURCE",  "$TEMP",
    "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG",    "$DESKTOP",
    "$EXE",       "$FONT",    "$HOME",         "$RUNTIME",  "$TEMPLATE",
};

// Joins with exactly one added slash when the base lacks one: "/" and "Music" give "/Music",
// "/home/u" and "Music" give "/home/u/Music". A missing base stays missing, so callers need no
// check of their own.
std::optional<std::string> under(const std::optional<std::string>& base, std::string_view rest) {
  if (!base) return std::nullopt;
  std::string out = *base;
  if (out.empty() || out.back() != '/') out += '/';
  out += rest;
  return out;
}

// The cast does not check the range. A code such as 40 matches no case in the switches and reaches
// the nullopt after them.
DirectoryCode as_code(uint16_t code) { return static_cast<DirectoryCode>(code); }

}  // namespace

std::optional<std::string_view> directory_variable(uint16_t code) {
  // Zero must be refused as well as 24 and above, because code - 1 is used as an index.
  if (code < 1 || code > kVariables.size()) return std::nullopt;
  return kVariables[code - 1];
}

std::optional<uint16_t> directory_code(std::string_view variable) {
  // The match is exact, with the dollar sign and upper case: "$EXE" gives 19, "EXE" gives nothing.
  for (size_t i = 0; i < kVariables.size(); ++i)
    if (kVariables[i] == variable) return static_cast<uint16_t>(i + 1);
  return std::nullopt;
}

std::optional<std::string> home_directory(const std::optional<std::string>& env_home,
                                          const std::optional<std::string>& account_home) {
  // An empty HOME counts as unset; otherwise paths built from it would start at the root.
  if (env_home && !env_home->empty()) return env_home;
  if (account_home && !account_home->empty()) return account_home;
  return std::nullopt;
}

std::optional<std::string> account_home_directory() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no suggested size, so 16384 bytes is the starting point then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  for (;;) {
    passwd record{};
    passwd* found = nullptr;
    int rc = getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found);
    // ERANGE means the record did not fit, so the buffer doubles and the call is repeated. Growth
    // stops once it has reached 1 MiB: from 16384 that is six doublings, after which ERANGE ends
    // in nullopt.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A user without a record is not an error to getpwuid_r: it returns 0 and leaves found null,
    // so both must be tested.
    if (rc != 0 || !found || !found->pw_dir) return std::nullopt;
    // pw_dir points into the local buffer, so the text has to be copied before returning.
    return std::string(found->pw_dir);
  }
}

std::optional<std::string> executable_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path().string();
}

std::optional<std::string> resources_folder(const std::optional<std::string>& folder) {
  if (!folder) return std::nullopt;
  std::error_code ec;
  // canonical resolves the ".." and any symbolic links, and fails when the folder does not exist.
  // From "/opt/demo/bin" it gives "/opt/demo/Resources" if that is there and no links are
  // involved.
  auto canonical =
      std::filesystem::canonical(std::filesystem::path(*folder) / ".." / "Resources", ec);
  if (ec) return std::nullopt;
  return canonical.string();
}

std::optional<std::string> macos_directory(uint16_t code, const MacOSProfile& p) {
  const auto& home = p.home;
  switch (as_code(code)) {
    case DirectoryCode::Audio:
      return under(home, "Music");
    case DirectoryCode::Cache:
      return under(home, "Library/Caches");
    case DirectoryCode::Config:
    case DirectoryCode::Data:
    case DirectoryCode::LocalData:
      return under(home, "Library/Application Support");
    case DirectoryCode::Document:
      return under(home, "Documents");
    case DirectoryCode::Download:
      return under(home, "Downloads");
    case DirectoryCode::Picture:
      return under(home, "Pictures");
    case DirectoryCode::Public:
      return under(home, "Public");
    case DirectoryCode::Video:
      return under(home, "Movies");
    case DirectoryCode::Resource:
      return resources_folder(p.executable_folder);
    case DirectoryCode::Temp:
      // The first value present wins, and the fixed fallback means this code has an answer even
      // without a home.
      if (p.tmpdir_env) return p.tmpdir_env;
      if (p.user_temp) return p.user_temp;
      return std::string("/tmp");
    case DirectoryCode::AppConfig:
    case DirectoryCode::AppData:
    case DirectoryCode::AppLocalData:
      return under(home, "Library/Application Support/" + p.identifier);
    case DirectoryCode::AppCache:
      return under(home, "Library/Caches/" + p.identifier);
    case DirectoryCode::AppLog:
      return under(home, "Library/Logs/" + p.identifier);
    case DirectoryCode::Desktop:
      return under(home, "Desktop");
    case DirectoryCode::Font:
      return under(home, "Library/Fonts");
    case DirectoryCode::Home:
      return home;
    // These codes have names but no folder in this table.
    case DirectoryCode::Executable:
    case DirectoryCode::Runtime:
    case DirectoryCode::Template:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> xdg_user_dir(std::string_view name,
                                        const std::optional<std::string>& user_dirs,
                                        const std::optional<std::string>& home) {
  std::optional<std::string> found;
  if (user_dirs) {
    std::string key = "XDG_" + std::string(name) + "_DIR";
    std::istringstream lines(*user_dirs);
    std::string line;
    // Shell-style assignments; a later line wins, as when the file is sourced.
    while (std::getline(lines, line)) {
      std::string_view l = line;
      while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
      // The prefix alone is not enough: for MUSIC, a line starting "XDG_MUSIC_DIRS" passes here
      // but is dropped below, where "=" must come next. Comment lines fail at this test.
      if (!l.starts_with(key)) continue;
      l.remove_prefix(key.size());
      while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
      if (l.empty() || l.front() != '=') continue;
      l.remove_prefix(1);
      while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
      if (l.empty() || l.front() != '"') continue;
      l.remove_prefix(1);
      std::string value;
      bool closed = false;
      for (size_t i = 0; i < l.size(); ++i) {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value. One at the very end of the line is kept as itself.
        if (l[i] == '\\' && i + 1 < l.size()) {
          value += l[++i];
        } else if (l[i] == '"') {
          closed = true;
          break;
        } else {
          value += l[i];
        }
      }
      // A line that is not accepted leaves an earlier match in place. Text after the closing quote
      // is ignored.
      if (!closed) continue;
      // Only "$HOME" followed by "/" or nothing, or an absolute path.
      std::string resolved;
      if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
        if (!home) continue;
        // Dropping the 5 characters of "$HOME" keeps the slash: with home "/home/u", "$HOME/Music"
        // becomes "/home/u/Music".
        resolved = *home + value.substr(5);
      } else if (value.starts_with("/")) {
        resolved = value;
      } else {
        continue;
      }
      while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
      found = resolved;
    }
  }
  if (found) return found;
  if (name == "DESKTOP") return under(home, "Desktop");
  return home;
}

namespace {

// An XDG base directory: the variable when it holds an absolute path (a
// relative one is invalid and ignored), else its default under the home.
std::optional<std::string> xdg_base(const LinuxProfile& p, std::string_view variable,
                                    std::string_view fallback) {
  // The function is tested first because calling an empty std::function throws.
  if (p.env)
    if (auto v = p.env(variable); v && !v->empty() && (*v)[0] == '/') return v;
  return under(p.home, fallback);
}

}  // namespace

std::optional<std::string> linux_directory(uint16_t code, const LinuxProfile& p) {
  // These are lambdas so that only the base directory the code asks for is looked up.
  auto config = [&] { return xdg_base(p, "XDG_CONFIG_HOME", ".config"); };
  auto data = [&] { return xdg_base(p, "XDG_DATA_HOME", ".local/share"); };
  auto cache = [&] { return xdg_base(p, "XDG_CACHE_HOME", ".cache"); };
  auto user = [&](std::string_view name) { return xdg_user_dir(name, p.user_dirs, p.home); };
  switch (as_code(code)) {
    case DirectoryCode::Audio:
      return user("MUSIC");
    case DirectoryCode::Cache:
      return cache();
    case DirectoryCode::Config:
      return config();
    case DirectoryCode::Data:
    case DirectoryCode::LocalData:
      return data();
    case DirectoryCode::Document:
      return user("DOCUMENTS");
    case DirectoryCode::Download:
      return user("DOWNLOAD");
    case DirectoryCode::Picture:
      return user("PICTURES");
    case DirectoryCode::Public:
      return user("PUBLICSHARE");
    case DirectoryCode::Video:
      return user("VIDEOS");
    case DirectoryCode::Resource:
      return resources_folder(p.executable_folder);
    case DirectoryCode::Temp:
      if (p.env)
        if (auto t = p.env("TMPDIR"); t && !t->empty()) return t;
      return std::string("/tmp");
    case DirectoryCode::AppConfig:
      return under(config(), p.identifier);
    case DirectoryCode::AppData:
    case DirectoryCode::AppLocalData:
      return under(data(), p.identifier);
    case DirectoryCode::AppCache:
      return under(cache(), p.identifier);
    // Logs sit below the data directory: identifier "demo" with the default base gives
    // ".local/share/demo/logs" under the home.
    case DirectoryCode::AppLog:
      return under(data(), p.identifier + "/logs");
    case DirectoryCode::Desktop:
      return user("DESKTOP");
    case DirectoryCode::Executable:
      return p.executable_folder;
    case DirectoryCode::Font:
      return under(data(), "fonts");
    case DirectoryCode::Home:
      return p.home;
    case DirectoryCode::Runtime:
      if (p.env)
        if (auto r = p.env("XDG_RUNTIME_DIR"); r && !r->empty() && (*r)[0] == '/') return r;
      // There is no default for the runtime directory, so an unset, empty or relative variable
      // gives nothing.
      return std::nullopt;
    case DirectoryCode::Template:
      return user("TEMPLATES");
  }
  return std::nullopt;
}

LinuxProfile current_linux_profile(std::string identifier) {
  auto env = [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the temporary.
    // The result is copied because later changes to the environment may invalidate the pointer.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  LinuxProfile p;
  // home and env must be filled in before xdg_base is called below, since it reads both from the
  // profile.
  p.home = home_directory(env("HOME"), account_home_directory());
  p.env = env;
  p.executable_folder = executable_folder();
  p.identifier = std::move(identifier);
  if (auto config = xdg_base(p, "XDG_CONFIG_HOME", ".config")) {
    // If the file cannot be opened, user_dirs stays unset and xdg_user_dir uses its fallbacks.
    std::ifstream in(*config + "/user-dirs.dirs", std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      p.user_dirs = text.str();
    }
  }
  return p;
}

std::function<std::optional<std::string>(uint16_t code)> current_directories(
    std::string identifier) {
  // Copies of the returned function share this profile, so a later edit to the user directories
  // file is not seen until a new one is made.
  auto profile = std::make_shared<LinuxProfile>(current_linux_profile(std::move(identifier)));
  return [profile](uint16_t code) { return linux_directory(code, *profile); };
}

}  // namespace tavorin::families
