#pragma once
// A value or the reason there is none: the result of a decision that can
// refuse, with the refusal as a value rather than an exception.
#include <utility>
#include <variant>

namespace hearth {

template <class E>
struct TUnexpected {
  E Error;
};

template <class E>
TUnexpected<E> Unexpected(E error) {
  return {std::move(error)};
}

template <class T, class E>
class TExpected {
 public:
  TExpected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  TExpected(TUnexpected<E> refused) : state_(std::in_place_index<1>, std::move(refused.Error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() { return std::get<1>(state_); }
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

}  // namespace hearth
