// The shell services the page is granted against the page's copy of the contract (ui/src/contract.json).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "shell/page/service_registry.hpp"
#include "shell/page/shell_events.hpp"

namespace tarvel::shell {
namespace {

using core::Json;

Json read_contract() {
  std::ifstream in(TARVEL_CONTRACT_PATH);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

TEST(ServiceContract, GrantedServicesAndShellEventsMatchTheContract) {
  const Json contract = read_contract();
  Json granted = Json::object();
  // Puts the registry into the contract's own shape, name to {"args": keys}, so one comparison
  // catches a missing service, an extra one and differing argument keys.
  for (const auto& [name, keys] : service_registry().granted()) granted[name] = Json{{"args", keys}};
  EXPECT_EQ(granted, contract.at("services")) << "granted:\n" << granted.dump(2);
  // Compared as sets, so the order of the events does not matter.
  EXPECT_EQ(contract.at("service_events").get<std::set<std::string>>(),
            std::set<std::string>(kShellEvents.begin(), kShellEvents.end()));
}

TEST(ServiceContract, WithheldServicesAreKnownButNotListed) {
  // The registry has to know the service even though it is withheld; that is how a call to it is
  // refused as not allowed instead of not found.
  const auto* exit = service_registry().find("shell:exit");
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->grant, Grant::withheld);
  EXPECT_FALSE(read_contract().at("services").contains("shell:exit"));
}

}  // namespace
}  // namespace tarvel::shell
