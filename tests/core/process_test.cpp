/*
 * Runs commands through run_captured and checks three ways a call can end: the child exits, it
 * outlasts its time, or it cannot start. The first two both give a value, the timeout one without
 * an exit code, while the failed start gives an error text.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace tarvel::platform {
namespace {

using namespace std::chrono_literals;

TEST(RunCapturedTest, CollectsStandardOutputAndTheExitCode) {
  const auto run = run_captured(TARVEL_STAND_IN_ENGINE_PATH, {"--version"}, 5s);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->output, "tarvel 0.1.0\n");
  EXPECT_EQ(run->exit_code, 0);
}

TEST(RunCapturedTest, ARunThatOutlastsItsTimeIsKilled) {
  ::setenv("TARVEL_STAND_IN_HANG_VERSION", "1", 1);
  const auto started = std::chrono::steady_clock::now();
  const auto run = run_captured(TARVEL_STAND_IN_ENGINE_PATH, {"--version"}, 300ms);
  ::unsetenv("TARVEL_STAND_IN_HANG_VERSION");
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_code, std::nullopt);
  EXPECT_EQ(run->output, "");
  // The bound is wide against the 300 ms limit, which leaves slack on a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(RunCapturedTest, AProgramThatCannotStartAnswersTheSystemText) {
  const auto run = run_captured("/nonexistent/tarvel", {"--version"}, 5s);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tarvel::platform
