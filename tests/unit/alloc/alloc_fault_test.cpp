#include "base/alloc_fault.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace velquor::alloc {
namespace {

TEST(AllocFault, RefusesBySizeAndByCountOnlyOnThePlansThread) {
  {
    ScopedFaults faults({.refuseFrom = 1 << 20});
    EXPECT_THROW(std::vector<char>(1 << 20), std::bad_alloc);
    EXPECT_NO_THROW(std::vector<char>((1 << 20) - 1));
    // Another thread runs without a plan.
    bool other = false;
    std::thread([&] { other = std::vector<char>(4 << 20).size() == (4u << 20); }).join();
    EXPECT_TRUE(other);
    EXPECT_EQ(faults.refused(), 1);
  }
  // Counted without test macros in between, which take memory of their own.
  // The objects are kept so that the compiler cannot leave out their memory.
  std::unique_ptr<int> first, second, third;
  bool secondRefused = false;
  std::int64_t refused = 0;
  {
    ScopedFaults faults({.refuseNth = 2});
    first = std::make_unique<int>(1);
    try {
      second = std::make_unique<int>(2);
    } catch (const std::bad_alloc&) {
      secondRefused = true;
    }
    third = std::make_unique<int>(3);
    refused = faults.refused();
  }
  EXPECT_TRUE(first && third);
  EXPECT_TRUE(secondRefused);
  EXPECT_EQ(refused, 1);
  // Without a plan nothing is refused.
  EXPECT_NO_THROW(std::vector<char>(8 << 20));
  EXPECT_FALSE(Refused(SIZE_MAX));
}

TEST(AllocFault, NestedPlansRestoreTheOuterOne) {
  ScopedFaults outer({.refuseFrom = 1000});
  {
    ScopedFaults inner({});
    EXPECT_NO_THROW(std::string(5000, 'x'));
  }
  EXPECT_THROW(std::string(5000, 'x'), std::bad_alloc);
}

}  // namespace
}  // namespace velquor::alloc
