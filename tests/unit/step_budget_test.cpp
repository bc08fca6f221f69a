#include <gtest/gtest.h>

#include "runner/free_run.h"

// A spent budget stays spent: later runs (the console's next "ex") must not
// find it unlimited again.
TEST(StepBudget, SpentBudgetStaysSpent) {
  step_budget = 2;
  EXPECT_TRUE(take_step());
  EXPECT_TRUE(take_step());
  EXPECT_FALSE(take_step());
  EXPECT_FALSE(take_step());
  EXPECT_EQ(step_budget, 0);
  step_budget = -1;
  EXPECT_TRUE(take_step());
  EXPECT_EQ(step_budget, -1);
}
