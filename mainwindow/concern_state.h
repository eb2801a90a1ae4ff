#pragma once
// The private state of one of the main window's concerns: a struct defined in the concern's own file, so that
// neither the window's header nor the other concerns see it. It is made at its first use there, and freed
// with the window by a deleter chosen where the struct is complete.
#include <utility>

namespace lumora {

template <class T>
class TConcernState {
 public:
  TConcernState() = default;
  TConcernState(const TConcernState&) = delete;
  TConcernState& operator=(const TConcernState&) = delete;
  ~TConcernState() { Reset(); }

  // The state, made on the first call (only where T is complete: the concern's file). Making it changes
  // nothing anyone sees, so a const window may make it too.
  T& operator*() const {
    if (!State) {
      State = new T;
      Free = [](T* p) { delete p; };
    }
    return *State;
  }
  T* operator->() const { return &**this; }
  explicit operator bool() const { return State != nullptr; }
  void Reset() {
    if (State) Free(std::exchange(State, nullptr));
  }

 private:
  mutable T* State = nullptr;
  mutable void (*Free)(T*) = nullptr;
};

}  // namespace lumora
