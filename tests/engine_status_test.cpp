// What callers of Status and Result<T> rely on without looking inside: a
// failure is one even when its reason is missing, and a Result reads as ok
// exactly when it holds a value, whatever that value is.
#include "engine/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

TEST(Status, AFailureWithoutAReasonIsStillAFailure) {
  EXPECT_TRUE(qv::Status().ok());
  EXPECT_TRUE(qv::Status().reason().empty());
  const qv::Status silent = qv::Status::failure("");
  EXPECT_FALSE(silent.ok());
  EXPECT_FALSE(static_cast<bool>(silent));
  const qv::Status full = qv::Status::failure("write failed: No space left on device");
  EXPECT_FALSE(full.ok());
  EXPECT_EQ(full.reason(), "write failed: No space left on device");
}

TEST(Result, IsOkExactlyWhenItHoldsAValue) {
  struct Case {
    const char* why;
    qv::Result<int> result;
    bool ok;
    const char* reason;
  };
  const Case cases[] = {
      {"a value that reads as false is still a value", qv::Result<int>(0), true, ""},
      {"a failure keeps its reason", qv::Result<int>(qv::Status::failure("truncated data")), false,
       "truncated data"},
      {"a done Status gives no value, so it is no success", qv::Result<int>(qv::Status()), false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.result.ok(), c.ok);
    EXPECT_EQ(static_cast<bool>(c.result), c.ok);
    EXPECT_EQ(c.result.status().ok(), c.ok);
    EXPECT_EQ(c.result.reason(), c.reason);
  }
}

TEST(Result, GivesUpAMoveOnlyValue) {
  qv::Result<std::unique_ptr<int>> held = std::make_unique<int>(7);
  ASSERT_TRUE(held.ok());
  const std::unique_ptr<int> taken = *std::move(held);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 7);
  // An empty pointer is a value too: only a failure makes a Result not ok.
  const qv::Result<std::unique_ptr<int>> empty = std::unique_ptr<int>();
  EXPECT_TRUE(empty.ok());
}
