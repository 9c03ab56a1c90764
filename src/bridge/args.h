#pragma once
// Reading a command's arguments out of the request body, the same way for
// every family: each argument sits under its own key of a JSON object.
//
//   auto label = arg<std::string>(request, "label");
//   if (!label) return request.responder.error(label.error()), true;
//
// A failure is already the full answer text:
//   "invalid args `{key}` for command `{command}`: {detail}"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "access/request.h"
#include "support/result.h"

namespace tavorin::bridge {

class App;
class PageChannel;

namespace args_detail {

// nlohmann's exception texts start with "[json.exception.type_error.302] ";
// the rest is what a page author can act on.
std::string reader_message(const nlohmann::json::exception& e);

// "type must be number, but is string", worded as nlohmann words it.
std::string not_a_type(const nlohmann::json& value, std::string_view expected);
// "value -1 is not a valid u32": a number that the type cannot hold.
std::string not_valid(const nlohmann::json& value, std::string_view type_name);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, uint64_t>) return "u64";
  if constexpr (std::is_same_v<T, int8_t>) return "i8";
  if constexpr (std::is_same_v<T, int16_t>) return "i16";
  if constexpr (std::is_same_v<T, int32_t>) return "i32";
  if constexpr (std::is_same_v<T, int64_t>) return "i64";
  return "integer";
}

// Converts one JSON value to T. nlohmann's own conversion silently wraps a
// negative number into an unsigned type and truncates fractions, so
// integers are checked here; everything else goes through nlohmann.
template <class T>
Result<T> convert(const nlohmann::json& value) {
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return fail(not_a_type(value, "boolean"));
    return value.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    // Pages send integers as JSON integers (JSON.stringify writes 5.0 as 5).
    if (!value.is_number()) return fail(not_a_type(value, "number"));
    if (value.is_number_float()) return fail(not_valid(value, integer_name<T>()));
    if (value.is_number_unsigned()) {
      if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return fail(not_valid(value, integer_name<T>()));
      return static_cast<T>(value.get<uint64_t>());
    }
    auto i = value.get<int64_t>();
    bool fits;
    if constexpr (std::is_unsigned_v<T>)
      fits = i >= 0 && static_cast<uint64_t>(i) <= std::numeric_limits<T>::max();
    else
      fits = i >= std::numeric_limits<T>::min() && i <= std::numeric_limits<T>::max();
    if (!fits) return fail(not_valid(value, integer_name<T>()));
    return static_cast<T>(i);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!value.is_number()) return fail(not_a_type(value, "number"));
    return value.get<T>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return fail(not_a_type(value, "string"));
    return value.get<std::string>();
  } else if constexpr (IsVector<T>::value) {
    if (!value.is_array()) return fail(not_a_type(value, "array"));
    T out;
    out.reserve(value.size());
    for (const auto& element : value) {
      auto e = convert<typename T::value_type>(element);
      if (!e) return fail(std::move(e).error());
      out.push_back(std::move(*e));
    }
    return out;
  } else if constexpr (IsOptional<T>::value) {
    if (value.is_null()) return T{};
    auto inner = convert<typename T::value_type>(value);
    if (!inner) return fail(std::move(inner).error());
    return T{std::move(*inner)};
  } else {
    // A type with its own from_json: the reader's message is the detail.
    try {
      return value.get<T>();
    } catch (const nlohmann::json::exception& e) {
      return fail(reader_message(e));
    }
  }
}

// How deep an argument may nest. Copying and writing JSON recurse once a
// level, so a page's [[[[...]]]] a million levels deep would overflow the
// stack of the thread that reads it; no real argument comes near this.
inline constexpr size_t kMaxArgumentDepth = 256;
// Whether arrays and objects nest more than `levels` deep in value (a
// scalar is 0 deep, [] and [1] are 1), measured without recursion.
bool nests_deeper_than(const nlohmann::json& value, size_t levels);

// The value under key, null when the body is an object without it. Fails on
// a bytes body, on a value nested deeper than kMaxArgumentDepth and, for a
// required argument, on a missing key.
Result<const nlohmann::json*> lookup(const access::AuthorisedRequest& request, std::string_view key,
                                     bool required);

std::string failure(const access::AuthorisedRequest& request, std::string_view key,
                    std::string_view detail);

}  // namespace args_detail

// A required argument.
template <class T>
Result<T> arg(const access::AuthorisedRequest& request, std::string_view key) {
  auto found = args_detail::lookup(request, key, true);
  if (!found) return fail(std::move(found).error());
  auto value = args_detail::convert<T>(**found);
  if (!value) return fail(args_detail::failure(request, key, value.error()));
  return value;
}

// An optional argument: absent when the key is missing, its value is null,
// or the body is JSON but not an object.
template <class T>
Result<std::optional<T>> optional_arg(const access::AuthorisedRequest& request,
                                      std::string_view key) {
  auto found = args_detail::lookup(request, key, false);
  if (!found) return fail(std::move(found).error());
  if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
  auto value = args_detail::convert<T>(**found);
  if (!value) return fail(args_detail::failure(request, key, value.error()));
  return std::optional<T>{std::move(*value)};
}

// A channel argument ("__CHANNEL__:ID"), bound to the calling web view and
// the document the call came from.
Result<PageChannel> channel_arg(App& app, const access::AuthorisedRequest& request,
                                std::string_view key);
// A channel given as `value`, a member found under the argument `key`.
Result<PageChannel> channel_value(App& app, const access::AuthorisedRequest& request,
                                  std::string_view key, const nlohmann::json& value);
Result<std::optional<PageChannel>> optional_channel_arg(App& app,
                                                        const access::AuthorisedRequest& request,
                                                        std::string_view key);

}  // namespace tavorin::bridge
