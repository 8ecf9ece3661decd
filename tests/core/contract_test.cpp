// The page's copy of the contract (ui/src/contract.json) against what the core really registers and emits:
// a command renamed, a key dropped or added, an event or error code changed on either side fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/commands.hpp"
#include "core/contract.hpp"

namespace tarvel::core {
namespace {

Json read_contract() {
  std::ifstream in(TARVEL_CONTRACT_PATH);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

std::string kind_name(CommandKind kind) { return kind == CommandKind::immediate ? "immediate" : "asynchronous"; }

template <typename Names>
std::set<std::string> name_set(const Names& names) {
  std::set<std::string> set;
  for (const auto name : names) set.emplace(name);
  return set;
}

TEST(ContractTest, CommandsMatchTheRegistryByNameKindAndKeys) {
  const Json contract = read_contract().at("commands");
  Json registered = Json::object();
  for (const auto& command : make_command_registry().list())
    registered[command.name] = Json{{"kind", kind_name(command.kind)}, {"args", command.keys}};
  // The whole object at once, so the failure shows both sides of every difference.
  EXPECT_EQ(registered, contract) << "registered:\n" << registered.dump(2) << "\ncontract:\n" << contract.dump(2);
}

TEST(ContractTest, EventsAndErrorCodesMatchTheCoreConstants) {
  const Json contract = read_contract();
  EXPECT_EQ(contract.at("events").get<std::set<std::string>>(), name_set(kCoreEvents));
  EXPECT_EQ(contract.at("error_codes").get<std::set<std::string>>(), name_set(kErrorCodes));
}

}  // namespace
}  // namespace tarvel::core
