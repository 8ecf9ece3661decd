/*
 * Runs the share's URL probe and firewall help against local substitutes: loopback sockets, a
 * scratch ufw.conf, a shell script in place of pkexec, and a fake system bus. Most tests call the
 * core functions directly and compare exact texts, so rewording a message or command breaks them.
 * The last one drives a child process with JSON commands instead, where each step depends on the
 * state the previous one left.
 */
#include "core/share_check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/server_config.hpp"
#include "fake_system_bus.hpp"
#include "http_fixture.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {

using namespace std::chrono_literals;

TEST(ShareCheck, TellsWhichUrlsAnswerAndWhyOthersDoNot) {
  test::HttpFixture server;
  std::string authorization;
  server.route("/", [&](const httplib::Request& request, httplib::Response& response) {
    authorization = request.get_header_value("Authorization");
    response.status = 401;  // a login the share asks for still proves the share answers
  });
  test::SilentListener silent;
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::closed_port());
  const std::string stalled = "http://127.0.0.1:" + std::to_string(silent.port());

  const auto started = std::chrono::steady_clock::now();
  // One URL for each outcome: an HTTP reply, a refused connection, and a connection that stays
  // silent until the 400 ms limit.
  const auto answers = check_urls({server.url(""), refused, stalled}, ShareLogin{"ann", "pw"}, 400ms);
  const auto took = std::chrono::steady_clock::now() - started;

  // Stops here on a wrong count, since the lines below index the answers, which must keep the
  // order of the URLs passed in.
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].url, server.url(""));
  EXPECT_TRUE(answers[0].answers);
  EXPECT_EQ(answers[0].reason, "HTTP 401");
  EXPECT_EQ(authorization, "Basic YW5uOnB3");  // ann:pw
  EXPECT_FALSE(answers[1].answers);
  EXPECT_EQ(answers[1].reason, "Couldn't connect to server");
  EXPECT_FALSE(answers[2].answers);
  EXPECT_EQ(answers[2].reason, "Timeout was reached");
  // Asked side by side: the silent one's limit is the whole wait.
  EXPECT_LT(took, 1500ms);
}

TEST(ShareCheck, UfwCountsOnlyWhenEnabled) {
  test::ScratchDir scratch;
  struct Case {
    const char* content;
    bool hint;
  };
  // The setting may be quoted or surrounded by spaces, but a commented-out line must not count.
  // Each pass overwrites the same file.
  for (const Case& c : {Case{"# comment\nENABLED=yes\nLOGLEVEL=low\n", true}, Case{"ENABLED=no\n", false},
                        Case{"  ENABLED=\"yes\"  \n", true}, Case{"#ENABLED=yes\n", false}}) {
    test::write_file(scratch / "ufw.conf", c.content);
    const auto hint = ufw_hint(scratch / "ufw.conf", 8080);
    ASSERT_EQ(hint.has_value(), c.hint) << c.content;
    if (hint) {
      EXPECT_EQ(hint->name, "ufw");
      EXPECT_EQ(hint->command, "sudo ufw allow 8080/tcp");
    }
  }
  // A missing configuration file means no hint rather than an error.
  EXPECT_FALSE(ufw_hint(scratch / "absent.conf", 8080).has_value());
}

// A pkexec stand-in on PATH that records its arguments and ends with the given code.
class FakePkexec : public testing::Test {
 protected:
  // May be called again within a test to change the exit code. The script's redirection truncates
  // its output file, so only the latest run's arguments remain.
  void install(int exit_code) {
    const auto program = scratch_ / "pkexec";
    test::write_file(program, "#!/bin/sh\necho \"$@\" > '" + (scratch_ / "args").string() + "'\nexit " +
                                  std::to_string(exit_code) + "\n");
    ::chmod(program.c_str(), 0755);
  }
  // PATH belongs to the whole process, so the old value is kept before the scratch folder goes in
  // front, where a lookup meets the script ahead of any installed pkexec.
  void SetUp() override {
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    ::setenv("PATH", (scratch_.path().string() + ":/usr/bin:/bin").c_str(), 1);
  }
  // Runs even after a failed ASSERT, so later tests don't inherit the altered PATH.
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }
  std::string recorded() { return test::read_file(scratch_ / "args"); }

  test::ScratchDir scratch_;
  std::string saved_path_;
};

TEST_F(FakePkexec, AllowsThePortThroughUfw) {
  install(0);
  EXPECT_TRUE(allow_port_through_ufw(8080).has_value());
  EXPECT_EQ(recorded(), "ufw allow 8080/tcp\n");
}

TEST_F(FakePkexec, RefusedPromptSaysSoAndGivesTheCommand) {
  // Both codes must give the same refusal text, while exit code 1 below is reported with its
  // number.
  for (const int code : {126, 127}) {
    install(code);
    const auto allowed = allow_port_through_ufw(9000);
    // Reading error() from a result that holds a value is undefined, so the test must stop here if
    // the call succeeded.
    ASSERT_FALSE(allowed.has_value());
    EXPECT_EQ(allowed.error(), "未获授权，防火墙规则未添加；也可在终端运行：sudo ufw allow 9000/tcp");
  }
  install(1);
  EXPECT_EQ(allow_port_through_ufw(9000).error(),
            "添加防火墙规则失败 (exit code: 1)，请在终端运行：sudo ufw allow 9000/tcp");
}

// The folder put on PATH is never created, so the lookup finds no program at all.
TEST_F(FakePkexec, MissingPkexecGivesTheCommand) {
  ::setenv("PATH", (scratch_.path() / "empty").c_str(), 1);
  EXPECT_EQ(allow_port_through_ufw(8080).error(), "找不到 pkexec，请在终端运行：sudo ufw allow 8080/tcp");
}

// The running share as a phone meets it: firewalld on the system bus holds its port closed in the zone of every
// interface, the card's check names it, and allowing opens the port so the next check finds nothing in the way.
TEST(ShareCheck, FirewalldClosingTheSharesPortIsHintedAndOpenedForIt) {
  // Declared before the child process, so it is up when the child starts and is destroyed only
  // after the child.
  test::FakeSystemBus bus(test::kFakeFirewalld, Json{{"default_zone", "public"}});
  test::ScratchDir scratch;
  std::filesystem::create_directories(scratch / "share");
  test::InvokeProcess invoke(scratch / "copy");
  ServerConfig config = default_server_config();
  config.path = (scratch / "share").string();
  config.port = test::free_loopback_port();
  config.interfaces = "0.0.0.0";
  // Sends one command and blocks until the answer with the same id arrives, so the steps below run
  // strictly in turn.
  const auto send = [&](int id, const char* command, Json args = Json::object()) {
    invoke.send(Json{{"id", id}, {"cmd", command}, {"args", std::move(args)}});
    return invoke.answer(id);
  };

  ASSERT_TRUE(send(1, "start_server", Json{{"config", server_config_to_json(config)}}).contains("ok"));
  const Json before = send(2, "check_share_addresses").at("ok").at("firewall");
  const Json allowed = send(3, "allow_through_firewall");
  const Json after = send(4, "check_share_addresses").at("ok").at("firewall");

  const std::string port = std::to_string(config.port);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(before, (Json{{"name", "firewalld"},
                          {"port", config.port},
                          {"command", "sudo firewall-cmd --add-port=" + port + "/tcp"}}));
  EXPECT_EQ(allowed, (Json{{"id", 3}, {"ok", nullptr}}));
  // Comparing the whole list also proves that the port was added exactly once, in the default zone
  // given to the bus.
  EXPECT_EQ(bus.calls("addPort"), std::vector<std::string>{"\"public\" \"" + port + "\" \"tcp\" 0"});
  EXPECT_EQ(after, nullptr);
}

}  // namespace
}  // namespace tarvel::core
