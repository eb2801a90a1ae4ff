#include "mainwindow/activity_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/rtl/exception_boundary.h"

namespace lumora {
namespace {

using A = TActivity;

TEST(ActivityState, ScopesNestEndInAnyOrderAndTheLatestIsCurrent) {
  TActivityState state;
  EXPECT_FALSE(state.Busy());
  EXPECT_EQ(state.Current(), A::acIdle);
  {
    TActivityScope look = state.Begin(A::acLookingForiPod);
    TActivityScope read = state.Begin(A::acReadingSource);
    EXPECT_EQ(state.Current(), A::acReadingSource);
    read.Change(A::acShowingSource);
    EXPECT_EQ(state.Current(), A::acShowingSource);
    EXPECT_EQ(read.Activity(), A::acShowingSource);
    EXPECT_TRUE(state.Holds(A::acLookingForiPod));
    EXPECT_FALSE(state.Holds(A::acReadingSource));
    EXPECT_TRUE(state.BusyBesides(A::acShowingSource));
    // The outer one ends first (an async job's end arriving inside a later handler).
    look.End();
    look.End();
    EXPECT_EQ(state.Current(), A::acShowingSource);
    EXPECT_FALSE(state.BusyBesides(A::acShowingSource));
  }
  EXPECT_FALSE(state.Busy());

  // A job that outlives its handler keeps its scope in a member: moved, it is still one scope.
  TActivityScope member;
  EXPECT_FALSE(member.Held());
  {
    TActivityScope begun = state.Begin(A::acCopying);
    member = std::move(begun);
  }
  EXPECT_TRUE(state.Holds(A::acCopying));
  member = state.Begin(A::acReadingDevice);  // the old one is let go
  EXPECT_FALSE(state.Holds(A::acCopying));
  EXPECT_EQ(state.Current(), A::acReadingDevice);
  // An exception leaves nothing held.
  try {
    TActivityScope unlock = state.Begin(A::acUnlocking);
    throw std::runtime_error("x");
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(state.Holds(A::acUnlocking));
  member.End();
  EXPECT_FALSE(state.Busy());
}

TEST(ActivityState, DeferredEventsRunInOrderOnceIdle) {
  TActivityState state;
  int idle = 0;
  state.OnIdle = [&] { ++idle; };
  std::vector<std::string> ran;
  TActivityScope copy = state.Begin(A::acCopying);
  state.Defer([&] { ran.push_back("arrival"); }, "drive");
  state.Defer([&] { ran.push_back("1001"); });
  state.Defer([&] { ran.push_back("removal"); });
  state.Defer([&] { ran.push_back("arrival again"); }, "drive");  // moves to the end
  state.RunDeferred();
  EXPECT_TRUE(ran.empty()) << "nothing runs while busy";
  EXPECT_EQ(idle, 0);
  copy.End();
  EXPECT_EQ(idle, 1) << "told once, when the last scope ends";
  state.RunDeferred();
  EXPECT_EQ(ran, (std::vector<std::string>{"1001", "removal", "arrival again"}));
  EXPECT_EQ(state.DeferredCount(), 0u);

  // Idle without anything kept: nobody is told. Kept while idle: told at once.
  TActivityScope().End();
  state.Begin(A::acReadingSource).End();
  EXPECT_EQ(idle, 1);
  state.Defer([] {});
  EXPECT_EQ(idle, 2);
  state.RunDeferred();
}

// What an event stood for can end before it runs (a device that came and went): it is dropped by its key only.
TEST(ActivityState, AKeptEventIsDroppedByItsKey) {
  TActivityState state;
  std::vector<std::string> ran;
  TActivityScope copy = state.Begin(A::acCopying);
  state.Defer([&] { ran.push_back("phone A"); }, "device A");
  state.Defer([&] { ran.push_back("unkeyed"); });
  state.Defer([&] { ran.push_back("phone B"); }, "device B");
  EXPECT_TRUE(state.CancelDeferred("device A"));
  EXPECT_FALSE(state.CancelDeferred("device A")) << "dropped already";
  EXPECT_FALSE(state.CancelDeferred("device C"));
  EXPECT_FALSE(state.CancelDeferred("")) << "an event without a key is never dropped by one";
  EXPECT_EQ(state.DeferredCount(), 2u);
  copy.End();
  state.RunDeferred();
  EXPECT_EQ(ran, (std::vector<std::string>{"unkeyed", "phone B"}));
}

TEST(ActivityState, AnEventThatStartsAJobLeavesTheRestForLater) {
  TActivityState state;
  TActivityScope job;
  std::vector<std::string> ran;
  auto previous =
      rtl::SetDispatchExceptionHandler([&](const std::string&, const std::string& m) { ran.push_back("error " + m); });
  {
    TActivityScope busy = state.Begin(A::acShowingSource);
    state.Defer([&] { throw std::runtime_error("bad"); });
    state.Defer([&] {
      ran.push_back("starts a read");
      job = state.Begin(A::acReadingDevice);
    });
    state.Defer([&] { ran.push_back("after the read"); });
  }
  state.RunDeferred();
  EXPECT_EQ(ran, (std::vector<std::string>{"error bad", "starts a read"}));
  job.End();
  state.RunDeferred();
  EXPECT_EQ(ran.back(), "after the read");
  rtl::SetDispatchExceptionHandler(previous);
}

}  // namespace
}  // namespace lumora
