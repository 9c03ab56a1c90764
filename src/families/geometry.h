#pragma once
// The wire forms of window geometry, monitors, themes and colours: JSON
// writers for answers and from_json readers for command arguments, so that
// the shared argument reader decodes them like any other type.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace tavorin::families {

nlohmann::ordered_json position_json(const platform::PhysicalPosition& p);
nlohmann::ordered_json size_json(const platform::PhysicalSize& s);
nlohmann::ordered_json cursor_json(const platform::CursorPosition& c);
nlohmann::ordered_json monitor_json(const platform::Monitor& m);
nlohmann::ordered_json monitor_json(const std::optional<platform::Monitor>& m);  // null when absent
const char* theme_name(platform::Theme theme);

// A colour argument: [r, g, b], [r, g, b, a] or "#rrggbb" / "#rrggbbaa".
struct Color {
  uint32_t rgba = 0;  // 0xRRGGBBAA
};

// Argument readers; each throws the reader's exception with a message that
// says what form was expected.
void read_size(const nlohmann::json& j, platform::SizeValue& out);
void read_position(const nlohmann::json& j, platform::PositionValue& out);
void read_theme(const nlohmann::json& j, platform::Theme& out);
void read_attention(const nlohmann::json& j, platform::UserAttention& out);
void read_direction(const nlohmann::json& j, platform::ResizeDirection& out);
void read_color(const nlohmann::json& j, Color& out);

}  // namespace tavorin::families

namespace nlohmann {
#define TAVORIN_JSON_READER(Type, reader)                                                    \
  template <>                                                                                \
  struct adl_serializer<Type> {                                                              \
    static void from_json(const json& j, Type& out) { ::tavorin::families::reader(j, out); } \
  };
TAVORIN_JSON_READER(tavorin::platform::SizeValue, read_size)
TAVORIN_JSON_READER(tavorin::platform::PositionValue, read_position)
TAVORIN_JSON_READER(tavorin::platform::Theme, read_theme)
TAVORIN_JSON_READER(tavorin::platform::UserAttention, read_attention)
TAVORIN_JSON_READER(tavorin::platform::ResizeDirection, read_direction)
TAVORIN_JSON_READER(tavorin::families::Color, read_color)
#undef TAVORIN_JSON_READER
}  // namespace nlohmann
