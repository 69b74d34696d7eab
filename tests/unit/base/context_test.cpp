/*
 * Tests Context cancellation. Cancelling reaches the children but not the parent. WaitFor returns
 * true once the context ends and false on timeout, and a timeout ends the context with
 * DeadlineExceeded. OnCancel callbacks run once, never after their registration handle is gone,
 * and at once when registered on an ended context.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velquor {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, CancelEndsTheContextAndItsChildrenButNotItsParent) {
  Context parent = Context::Background().WithCancel();
  Context child = parent.WithCancel();
  Context grandchild = child.WithCancel();
  EXPECT_FALSE(child.Done());
  child.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_TRUE(grandchild.Err().Is(Canceled()));
  EXPECT_FALSE(parent.Done());
  EXPECT_FALSE(Context::Background().Done());
}

TEST(ContextTest, WaitForReturnsEarlyOnCancel) {
  Context ctx = Context::Background().WithCancel();
  // The lambda holds a copy of ctx, and cancelling the copy ends the context the main thread waits
  // on.
  std::jthread canceller([ctx] {
    std::this_thread::sleep_for(20ms);
    ctx.Cancel();
  });
  EXPECT_TRUE(ctx.WaitFor(60s));
  // A context that is never cancelled makes WaitFor return false once its wait runs out.
  EXPECT_FALSE(Context::Background().WithCancel().WaitFor(1ms));
}

TEST(ContextTest, TimeoutEndsWithDeadlineExceeded) {
  Context ctx = Context::Background().WithTimeout(10ms);
  EXPECT_TRUE(ctx.WaitFor(60s));
  EXPECT_TRUE(ctx.Err().Is(DeadlineExceeded()));
}

TEST(ContextTest, CallbacksRunOnceAndNotAfterTheirRegistrationIsGone) {
  Context ctx = Context::Background().WithCancel();
  std::atomic<int> kept = 0, dropped = 0;
  auto keep = ctx.OnCancel([&] { ++kept; });
  {
    // gone is destroyed at the end of this block, so its callback must not run on the later
    // Cancel.
    auto gone = ctx.OnCancel([&] { ++dropped; });
  }
  ctx.Cancel();
  ctx.Cancel();
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);
  // Registering on an ended context runs the callback at once.
  int late = 0;
  auto after = ctx.OnCancel([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(ContextTest, ChildMayBeDestroyedWhileParentCancels) {
  // Run 200 times to widen the window in which the parent's cancel and the child's destruction
  // overlap. The jthread joins at the end of each iteration.
  for (int i = 0; i < 200; ++i) {
    Context parent = Context::Background().WithCancel();
    auto child = std::make_unique<Context>(parent.WithCancel());
    std::jthread t([&] { parent.Cancel(); });
    child.reset();
  }
}

}  // namespace
}  // namespace velquor
