#include <string_view>

#include "families/common.h"
#include "families/directories.h"
#include "families/families.h"
#include "families/path_rules.h"

namespace tavorin::families::scripts {
// Without extern this would define a separate, empty view with internal linkage, and the page
// script would be empty.
extern const std::string_view path;
}

namespace tavorin::families {

namespace {

// Both a failed rule and a failed utf8_path conversion end up as the command's own error.
Outcome text(Result<std::string> r) {
  if (!r) return fail(std::move(r).error());
  TAVORIN_TRY(path, utf8_path(std::move(*r)));
  return json_value(std::move(path));
}

}  // namespace

bridge::CommandFamily path_family() {
  CommandTable t;
  t["resolve_directory"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(directory, bridge::arg<uint16_t>(r, "directory"));
    TAVORIN_TRY(path, bridge::optional_arg<std::string>(r, "path"));
    // Read at every call: the environment and user-dirs.dirs may change.
    return text(
        resolve_directory(directory, path, current_directories(app.context().config.identifier)));
  }};
  t["resolve"] = {[](bridge::App&, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(paths, bridge::arg<std::vector<std::string>>(r, "paths"));
    return text(resolve_command(paths));
  }};
  t["normalize"] = {[](bridge::App&, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(path, bridge::arg<std::string>(r, "path"));
    return text(normalize_command(path));
  }};
  t["join"] = {[](bridge::App&, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(paths, bridge::arg<std::vector<std::string>>(r, "paths"));
    return text(join_command(paths));
  }};
  t["dirname"] = {[](bridge::App&, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(path, bridge::arg<std::string>(r, "path"));
    return text(dirname_command(path));
  }};
  t["extname"] = {[](bridge::App&, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(path, bridge::arg<std::string>(r, "path"));
    return text(extname_command(path));
  }};
  t["basename"] = {[](bridge::App&, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(path, bridge::arg<std::string>(r, "path"));
    TAVORIN_TRY(ext, bridge::optional_arg<std::string>(r, "ext"));
    return text(basename_command(path, ext));
  }};
  t["is_absolute"] = {[](bridge::App&, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(path, bridge::arg<std::string>(r, "path"));
    return json_value(is_absolute_command(path));
  }};

  bridge::CommandFamily family;
  family.name = "path";
  family.handler = table_handler(std::move(t));
  family.page_script = std::string(families::scripts::path);
  return family;
}

}  // namespace tavorin::families
