#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace pellowynd {

// The value of an operation that can fail with a typed error. A small stand-in for
// std::expected, which C++20 lacks.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  template <class F>
  Result(Failure<F> failure) : storage_(std::in_place_index<1>, E(std::move(failure.error))) {}  // NOLINT

  bool ok() const { return storage_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(storage_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(storage_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(storage_));
  }
  const E& error() const {
    assert(!ok());
    return std::get<1>(storage_);
  }

 private:
  std::variant<T, E> storage_;
};

// Success without a value.
template <class E>
using Status = Result<Unit, E>;

}  // namespace pellowynd
