/*
 * Gives fallible functions one return type, Result, which is an Expected with a string as its
 * error. The library's feature macro decides whether Expected is std::expected or the class
 * templates below. fail builds an Unexpected that converts to a Result of whatever value type the
 * function returns, so an error can be passed up between functions with different results. Callers
 * must test the result before using `*`, `->` or error().
 */
#pragma once
// Errors are values: every fallible operation returns Result<T>, whose error
// is the exact text the caller shows or answers with.
//
// g++ 12 has std::expected; clang 14 (used for the libFuzzer builds) cannot
// instantiate libstdc++'s std::expected, so there a small stand-in with the
// same subset of the interface takes its place.

#include <string>
#include <utility>
#include <version>

#if defined(__cpp_lib_expected)
#include <expected>
namespace tavorin {
template <class T, class E>
using Expected = std::expected<T, E>;
template <class E>
using Unexpected = std::unexpected<E>;
}  // namespace tavorin
#else
#include <cstdlib>
#include <new>
#include <type_traits>
#include <variant>
namespace tavorin {
template <class E>
class Unexpected {
 public:
  explicit Unexpected(E e) : e_(std::move(e)) {}
  const E& error() const& { return e_; }
  E& error() & { return e_; }
  E&& error() && { return std::move(e_); }

 private:
  E e_;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E>
class Expected {
 public:
  using value_type = T;
  using error_type = E;
  Expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  // The two exclusions keep this greedy template from taking over copies of an Expected and
  // conversions from an Unexpected.
  template <class U = T>
    requires(std::is_constructible_v<T, U &&> &&
             !std::is_same_v<std::remove_cvref_t<U>, Expected> &&
             !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>)
  Expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <class G>
  Expected(const Unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}
  template <class G>
  Expected(Unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  // On an error std::get throws std::bad_variant_access, while the same access through
  // std::expected is undefined, so code must not rely on either.
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& value() & { return check(), std::get<0>(v_); }
  const T& value() const& { return check(), std::get<0>(v_); }
  T&& value() && { return check(), std::get<0>(std::move(v_)); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }
  template <class U>
  T value_or(U&& u) const& {
    return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(u));
  }

 private:
  // value() on an error ends the process, where std::expected would throw.
  void check() const {
    if (!has_value()) std::abort();
  }
  // Index 0 is the value and 1 the error. Access goes by index because T may itself be
  // std::string, and access by type would then not compile.
  std::variant<T, E> v_;
};

// A variant cannot hold void, so success is a flag beside the error. A default-constructed object
// means success, which is what `return {};` relies on.
template <class E>
class Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  Expected() = default;
  template <class G>
  Expected(const Unexpected<G>& u) : e_(u.error()), ok_(false) {}
  template <class G>
  Expected(Unexpected<G>&& u) : e_(std::move(u).error()), ok_(false) {}
  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void operator*() const {}
  void value() const {
    if (!ok_) std::abort();
  }
  E& error() & { return e_; }
  const E& error() const& { return e_; }
  E&& error() && { return std::move(e_); }

 private:
  E e_{};
  bool ok_ = true;
};
}  // namespace tavorin
#endif

namespace tavorin {
template <class T>
using Result = Expected<T, std::string>;

// `return fail("text");` reads better than spelling Unexpected each time.
inline Unexpected<std::string> fail(std::string text) {
  return Unexpected<std::string>(std::move(text));
}
}  // namespace tavorin
