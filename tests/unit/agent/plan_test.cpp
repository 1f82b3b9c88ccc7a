#include "agent/plan.hpp"

#include <gtest/gtest.h>

using namespace trovik::agent;
using nlohmann::json;

TEST(Plan, UpdateTable) {
  PlanLedger l;
  auto u = apply_update_plan(l, {{"plan", {" one ", 3, "", "two", "three"}}, {"done_when", " tests pass "}});
  EXPECT_EQ(l.plan, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(u.progress, "Plan: \u2192 one \u00b7 two \u00b7 three");
  EXPECT_EQ(u.response, json({{"ok", true},
                              {"plan", {"\u2192 1. one", "\u00b7 2. two", "\u00b7 3. three"}},
                              {"done_when", "tests pass"}}));
  EXPECT_FALSE(u.progressed);

  u = apply_update_plan(l, {{"completed", 1.9}, {"plan", json::array()}});
  EXPECT_EQ(l.plan_done, 1u);
  EXPECT_TRUE(u.progressed);
  EXPECT_EQ(l.plan.size(), 3u);

  u = apply_update_plan(l, {{"completed", 99}});
  EXPECT_EQ(l.plan_done, 3u);
  EXPECT_EQ(u.response["plan"][2], "\u2713 3. three");
  u = apply_update_plan(l, {{"completed", -4}});
  EXPECT_EQ(l.plan_done, 0u);
  EXPECT_FALSE(u.progressed);

  apply_update_plan(l, {{"notes", "port 4000"}});
  apply_update_plan(l, {{"notes", "port 4000"}});
  apply_update_plan(l, {{"notes", "db at /tmp/x"}});
  EXPECT_EQ(l.notes, "port 4000\ndb at /tmp/x");
  apply_update_plan(l, {{"notes", std::string(3100, 'n')}});
  EXPECT_EQ(l.notes, std::string(3000, 'n'));

  PlanLedger empty;
  u = apply_update_plan(empty, "not an object");
  EXPECT_EQ(u.response, json({{"ok", true}, {"plan", json::array()}}));
  EXPECT_EQ(u.progress, "");
  EXPECT_EQ(run_status(empty)["plan"], "no plan recorded - call update_plan if this takes more than a few steps");
}

TEST(Plan, StepsAreCappedAndCut) {
  PlanLedger l;
  json steps = json::array();
  for (int i = 0; i < 25; ++i) steps.push_back(std::string(250, 'a' + i % 26));
  apply_update_plan(l, {{"plan", steps}});
  ASSERT_EQ(l.plan.size(), 20u);
  EXPECT_EQ(l.plan[0], std::string(199, 'a') + "\u2026");
}
