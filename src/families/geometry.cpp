/*
 * Converts window geometry, monitors, themes and colours between the platform's values and JSON.
 * The readers share a few helpers: one unwraps the unit tag, one fetches a typed field, one
 * matches a string against a table of names. A value of the wrong form ends in a thrown JSON
 * exception, so a reader that returns has filled its output. After a throw the output may be half
 * written, since fields are assigned as they are read.
 */
#include "families/geometry.h"

#include <array>
#include <string_view>
#include <utility>

#include "bridge/args.h"

namespace tavorin::families {

using nlohmann::json;
using answer = nlohmann::ordered_json;

answer position_json(const platform::PhysicalPosition& p) { return {{"x", p.x}, {"y", p.y}}; }

answer size_json(const platform::PhysicalSize& s) {
  return {{"width", s.width}, {"height", s.height}};
}

answer cursor_json(const platform::CursorPosition& c) { return {{"x", c.x}, {"y", c.y}}; }

answer monitor_json(const platform::Monitor& m) {
  // Both branches of the name are wrapped in answer because the conditional operator needs one
  // common type; a monitor without a name keeps the member, with null.
  return {
      {"name", m.name ? answer(*m.name) : answer(nullptr)},
      {"size", size_json(m.size)},
      {"position", position_json(m.position)},
      {"workArea",
       {{"position", position_json(m.work_area_position)}, {"size", size_json(m.work_area_size)}}},
      {"scaleFactor", m.scale_factor},
  };
}

answer monitor_json(const std::optional<platform::Monitor>& m) {
  return m ? monitor_json(*m) : answer(nullptr);
}

const char* theme_name(platform::Theme theme) {
  return theme == platform::Theme::Dark ? "dark" : "light";
}

namespace {

// Never returns, so callers with a return type can end on it. The value j goes along as context
// for the library's diagnostics, and 501 is the library's id for other_error.
[[noreturn]] void reject(const json& j, const std::string& message) {
  throw json::other_error::create(501, message, &j);
}

template <class T>
T member(const json& object, const char* key, const char* form) {
  // find gives end() for a value that is not an object too, so {"Logical": 5} is reported as a
  // missing `width`, not as a type error.
  auto it = object.find(key);
  if (it == object.end()) reject(object, std::string("missing field `") + key + "` of " + form);
  auto v = bridge::args_detail::convert<T>(*it);
  if (!v) reject(object, std::string("invalid field `") + key + "` of " + form + ": " + v.error());
  return *v;
}

// {"Physical": {...}} or {"Logical": {...}}, exactly one member.
std::pair<bool, const json*> unit_variant(const json& j, const char* form) {
  // The type is tested as well as the size because size() is 1 for a plain number or string too.
  if (!j.is_object() || j.size() != 1)
    reject(j, std::string("expected ") + form +
                  " as an object with exactly one member, `Physical` or `Logical`");
  // The returned pointer refers into j, so it is good only while j lives unchanged.
  auto it = j.begin();
  if (it.key() == "Physical") return {false, &*it};
  if (it.key() == "Logical") return {true, &*it};
  reject(j, "unknown variant `" + it.key() + "`, expected `Physical` or `Logical`");
}

template <class E, size_t N>
E variant_of(const json& j, const std::array<std::pair<std::string_view, E>, N>& names) {
  // Names match exactly, case included; a value that is not a string goes straight to the message.
  if (j.is_string())
    for (const auto& [name, value] : names)
      if (j.get_ref<const std::string&>() == name) return value;
  std::string expected;
  for (size_t i = 0; i < N; ++i) {
    // Two names read "`light` or `dark`"; longer tables use commas and put " or " before the last
    // name only.
    if (i) expected += i + 1 == N ? " or " : ", ";
    expected += '`';
    expected += names[i].first;
    expected += '`';
  }
  std::string message = "unknown variant ";
  if (j.is_string()) {
    message += '`';
    message += j.get_ref<const std::string&>();
    message += '`';
  } else {
    message += j.dump();
  }
  message += ", expected ";
  message += expected;
  reject(j, message);
}

}  // namespace

void read_size(const json& j, platform::SizeValue& out) {
  auto [logical, inner] = unit_variant(j, "a size");
  out.logical = logical;
  if (logical) {
    out.width = member<double>(*inner, "width", "a logical size");
    out.height = member<double>(*inner, "height", "a logical size");
  } else {
    out.width = member<uint32_t>(*inner, "width", "a physical size");
    out.height = member<uint32_t>(*inner, "height", "a physical size");
  }
}

void read_position(const json& j, platform::PositionValue& out) {
  auto [logical, inner] = unit_variant(j, "a position");
  out.logical = logical;
  if (logical) {
    out.x = member<double>(*inner, "x", "a logical position");
    out.y = member<double>(*inner, "y", "a logical position");
  } else {
    // Signed, unlike a physical size: a position may lie left of or above the origin.
    out.x = member<int32_t>(*inner, "x", "a physical position");
    out.y = member<int32_t>(*inner, "y", "a physical position");
  }
}

void read_theme(const json& j, platform::Theme& out) {
  static constexpr std::array<std::pair<std::string_view, platform::Theme>, 2> kNames{
      {{"light", platform::Theme::Light}, {"dark", platform::Theme::Dark}}};
  out = variant_of(j, kNames);
}

void read_attention(const json& j, platform::UserAttention& out) {
  // The page's enumeration sends 1 and 2; names are read as well.
  if (j.is_number_integer()) {
    if (j == 1) return void(out = platform::UserAttention::Critical);
    if (j == 2) return void(out = platform::UserAttention::Informational);
  }
  // Integers other than 1 and 2 arrive here too and are refused by variant_of, which takes strings
  // only.
  static constexpr std::array<std::pair<std::string_view, platform::UserAttention>, 2> kNames{
      {{"Critical", platform::UserAttention::Critical},
       {"Informational", platform::UserAttention::Informational}}};
  out = variant_of(j, kNames);
}

void read_direction(const json& j, platform::ResizeDirection& out) {
  using D = platform::ResizeDirection;
  static constexpr std::array<std::pair<std::string_view, D>, 8> kNames{{
      {"East", D::East},
      {"North", D::North},
      {"NorthEast", D::NorthEast},
      {"NorthWest", D::NorthWest},
      {"South", D::South},
      {"SouthEast", D::SouthEast},
      {"SouthWest", D::SouthWest},
      {"West", D::West},
  }};
  out = variant_of(j, kNames);
}

void read_color(const json& j, Color& out) {
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    uint32_t rgba = 0;
    for (size_t i = 0; i < 4; ++i) {
      // With three elements the fourth round keeps 255, an opaque alpha: [255, 128, 0] becomes
      // 0xFF8000FF.
      uint8_t channel = 255;
      if (i < j.size()) {
        auto v = bridge::args_detail::convert<uint8_t>(j[i]);
        if (!v) reject(j, "invalid colour channel: " + v.error());
        channel = *v;
      }
      rgba = (rgba << 8) | channel;
    }
    out.rgba = rgba;
    return;
  }
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    // Checking length and digits first means std::stoul cannot throw, and at most eight hex digits
    // fit in 32 bits.
    if ((s.size() == 7 || s.size() == 9) && s[0] == '#' &&
        s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
      uint32_t rgba = static_cast<uint32_t>(std::stoul(s.substr(1), nullptr, 16));
      // Six digits lack an alpha, so "#ff8000" is shifted up a byte and filled to 0xFF8000FF;
      // eight digits are already in the stored layout.
      out.rgba = s.size() == 7 ? (rgba << 8) | 0xff : rgba;
      return;
    }
  }
  reject(j, "expected a colour as [r, g, b], [r, g, b, a] or \"#rrggbb[aa]\"");
}

}  // namespace tavorin::families
