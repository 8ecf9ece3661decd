/*
 * Pins the argument list that build_engine_args makes from a ServerConfig, and the printable
 * command that engine_command_text makes from such a list. Arguments stay separate strings, so a
 * path with a space needs no quoting; the printed form joins them with spaces and hides the
 * password. Order counts, because whole vectors are compared.
 */
#include "core/engine_args.hpp"

#include <gtest/gtest.h>

namespace tarvel::core {
namespace {

using Args = std::vector<std::string>;

// Starts from the defaults, which supply the port and interface seen in the minimal case; blank
// scheme and title keep their options out of the list.
ServerConfig base() {
  ServerConfig config = default_server_config();
  config.path = "/srv/my share";
  config.color_scheme = "";
  config.title = "";
  return config;
}

TEST(EngineArgs, BuildsTheCommandLineInOrder) {
  struct Case {
    const char* what;
    std::function<void(ServerConfig&)> change;
    Args expected;
  } cases[] = {
      {"minimal", [](ServerConfig&) {}, {"/srv/my share", "-p", "8080", "-i", "0.0.0.0", "-v"}},
      {"both stacks",
       [](ServerConfig& c) { c.interfaces = "::"; },
       {"/srv/my share", "-p", "8080", "-i", "0.0.0.0", "-i", "::", "-v"}},
      {"one pair otherwise",
       [](ServerConfig& c) { c.interfaces = "::1"; },
       {"/srv/my share", "-p", "8080", "-i", "::1", "-v"}},
      {"credentials",
       [](ServerConfig& c) {
         // The password holds a colon itself and goes in unchanged after the separating one,
         // giving ann:p:w.
         c.auth_username = "ann";
         c.auth_password = "p:w";
       },
       {"/srv/my share", "-p", "8080", "-i", "0.0.0.0", "-a", "ann:p:w", "-v"}},
      {"empty password dropped",
       [](ServerConfig& c) {
         // An empty password drops the whole -a pair, the user name with it.
         c.auth_username = "ann";
         c.auth_password = "";
       },
       {"/srv/my share", "-p", "8080", "-i", "0.0.0.0", "-v"}},
      {"mkdir implies -u",
       [](ServerConfig& c) { c.mkdir = true; },
       {"/srv/my share", "-p", "8080", "-i", "0.0.0.0", "-u", "-U", "-v"}},
      {"every switch",
       [](ServerConfig& c) {
         c.port = 65535;
         c.upload = true;
         c.color_scheme = "zenburn";
         c.title = "t t";
         // mkdir stays off, so -u comes from upload alone and -U is absent.
         c.hidden = c.random_route = c.readme = c.download = c.webdav = true;
       },
       {"/srv/my share", "-p", "65535", "-i", "0.0.0.0", "-u", "--color-scheme", "zenburn", "--title", "t t", "-H",
        "--random-route", "--readme", "-z", "--enable-webdav", "-v"}},
  };
  for (const auto& c : cases) {
    // A fresh config per case keeps one case's change out of the next.
    ServerConfig config = base();
    c.change(config);
    EXPECT_EQ(build_engine_args(config), c.expected) << c.what;
  }
}

TEST(EngineArgs, TheWorkedExample) {
  ServerConfig config = base();
  config.path = "D:\\share";
  config.interfaces = "::";
  config.auth_username = "user";
  config.auth_password = "secret";
  config.upload = true;
  config.color_scheme = "monokai";
  config.title = "tarvel";
  config.readme = true;
  EXPECT_EQ(build_engine_args(config),
            (Args{"D:\\share", "-p", "8080", "-i", "0.0.0.0", "-i", "::", "-a", "user:secret", "-u", "--color-scheme",
                  "monokai", "--title", "tarvel", "--readme", "-v"}));
}

// The mask starts after the first colon of the credentials, so ann:p:w becomes ann:*** and no part
// of the password remains.
TEST(EngineCommandText, MasksOnlyThePassword) {
  struct Case {
    Args args;
    std::string expected;
  } cases[] = {
      {{"/srv/a b", "-p", "1", "-a", "ann:p:w", "-v"}, "/e/tarvel /srv/a b -p 1 -a ann:*** -v"},
      {{"/srv", "-p", "1", "-v"}, "/e/tarvel /srv -p 1 -v"},
      // A folder or title that happens to read "-a" is a value, not the credentials option.
      {{"-a", "-p", "1", "--title", "-a", "-H", "-v"}, "/e/tarvel -a -p 1 --title -a -H -v"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine_command_text("/e/tarvel", c.args), c.expected);
}

}  // namespace
}  // namespace tarvel::core
