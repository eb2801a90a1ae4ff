#pragma once
// The one scope guard: runs a function when the scope is left, however it is left.
#include <utility>

namespace rtl {

template <class F>
class TOnExit {
 public:
  explicit TOnExit(F f) : FF(std::move(f)) {}
  ~TOnExit() { FF(); }
  TOnExit(const TOnExit&) = delete;
  TOnExit& operator=(const TOnExit&) = delete;

 private:
  F FF;
};

}  // namespace rtl
