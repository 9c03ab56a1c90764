// The path family's text rules and the window families' argument readers
// take page input. Any input must give an answer or a clean error, and a
// path below the resources folder must stay below it.
// Input: NUL-separated path elements; the whole input is also tried as JSON
// for the geometry, colour and window-description readers.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "families/directories.h"
#include "families/geometry.h"
#include "families/path_rules.h"
#include "families/window_create.h"

using namespace tavorin::families;

namespace {

bool has_component(std::string_view path, std::string_view name) {
  for (const auto& c : path_components(path))
    if (c.text == name) return true;
  return false;
}

template <class T>
void read_as(const nlohmann::json& j) {
  try {
    (void)j.get<T>();
  } catch (const nlohmann::json::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> elements;
  for (size_t start = 0;;) {
    size_t end = input.find('\0', start);
    elements.emplace_back(input.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::string& first = elements[0];

  std::string normal = normalize_command(first);
  if (normal.empty()) __builtin_trap();
  std::string folded = normalize_relative(first);
  if (!folded.empty() && (folded[0] == '/') != is_absolute_command(first)) __builtin_trap();
  if (has_component(folded, "..") || has_component(folded, ".")) __builtin_trap();
  if (join_command(elements).empty()) __builtin_trap();
  auto resolved = resolve_from("/cwd", elements);
  if (!resolved || !is_absolute_command(*resolved) || has_component(*resolved, ".."))
    __builtin_trap();
  (void)dirname_command(first);
  (void)extname_command(first);
  (void)basename_command(first, elements.size() > 1 ? std::optional(elements[1]) : std::nullopt);

  DirectoryLookup lookup = [](uint16_t code) -> std::optional<std::string> {
    if (code == 11) return "/res";
    if (code == 22) return std::nullopt;
    return "/dir";
  };
  auto inside = resolve_directory(11, first, lookup);
  if (!inside || (*inside != "/res" && !inside->starts_with("/res/")) ||
      has_component(*inside, ".."))
    __builtin_trap();
  (void)expand_path_variables(first, lookup);
  (void)xdg_user_dir("MUSIC", std::string(input), std::string("/home/u"));

  auto j = nlohmann::json::parse(input, nullptr, false);
  if (!j.is_discarded()) {
    read_as<tavorin::platform::SizeValue>(j);
    read_as<tavorin::platform::PositionValue>(j);
    read_as<tavorin::platform::ResizeDirection>(j);
    read_as<tavorin::platform::UserAttention>(j);
    read_as<Color>(j);
    read_as<WindowOptions>(j);
  }
  return 0;
}
