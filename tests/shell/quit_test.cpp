// The tray's quit: a running engine is gone before the program ends with 0, and nothing keeps it from ending.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "core/engine_supervisor.hpp"
#include "shell/tray/quit.hpp"
#include "test_support.hpp"

namespace tarvel::shell {
namespace {
namespace fs = std::filesystem;

struct QuitTest : testing::Test {
  QuitTest() {
    fs::create_directories(scratch / "share");
    fs::create_directories(locations.engine_path().parent_path());
    fs::create_symlink(TARVEL_STAND_IN_ENGINE_PATH, locations.engine_path());
  }
  ~QuitTest() override { static_cast<void>(core::stop_engine_process(state)); }

  core::ServerConfig config() const {
    core::ServerConfig config = core::default_server_config();
    config.path = (scratch / "share").string();
    config.port = test::free_loopback_port();
    config.interfaces = "127.0.0.1";
    return config;
  }

  test::ScratchDir scratch;
  test::RecordingHost host;  // outlives the state, whose engine readers emit into it
  const core::Locations locations = test::locations_for(scratch / "tarvel-gui", scratch / "home");
  core::AppState state;
  core::CommandContext ctx{state, host, host, locations};
  std::vector<int> ends;
  std::function<void(int)> end = [this](int code) { ends.push_back(code); };
};

TEST_F(QuitTest, TheRunningEngineIsGoneBeforeTheProgramEnds) {
  const auto started = core::start_server(ctx, config());
  ASSERT_TRUE(started.has_value()) << started.error();
  const pid_t engine = static_cast<pid_t>(started->pid.value());
  ASSERT_EQ(::kill(engine, 0), 0);

  quit_program(state, [&](int code) {
    // By the time the program is asked to end, the engine has ended and been reaped.
    EXPECT_EQ(::kill(engine, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    end(code);
  });
  EXPECT_EQ(ends, std::vector<int>{0});
  EXPECT_FALSE(core::get_server_status(state).value().running);
}

TEST_F(QuitTest, EndsWithZeroWithoutAnEngineAndPastAPoisonedLock) {
  quit_program(state, end);
  EXPECT_EQ(ends, std::vector<int>{0});

  try {
    auto taken = state.engine_child.lock();
    throw std::runtime_error("a task failed while holding the engine");
  } catch (const std::runtime_error&) {
  }
  ASSERT_FALSE(state.engine_child.lock().has_value()) << "the lock was not poisoned";
  quit_program(state, end);
  EXPECT_EQ(ends, (std::vector<int>{0, 0}));
}

}  // namespace
}  // namespace tarvel::shell
