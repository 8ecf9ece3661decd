// The page's copy of the contract (ui/src/contract.json) against what the core really registers and emits:
// a command renamed, a key dropped or added, an event or error code changed on either side fails here, and so
// does an error sentence written in src/ instead of taken from the error table, or a table entry nothing says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/commands.hpp"
#include "core/contract.hpp"

namespace tarvel::core {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Json read_contract() { return Json::parse(read_text(TARVEL_CONTRACT_PATH)); }

struct SourceFile {
  std::string name;  // relative to src/
  std::string text;
};

std::vector<SourceFile> source_files() {
  const std::filesystem::path root = TARVEL_SOURCE_TREE;
  std::vector<SourceFile> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".hpp") continue;
    files.push_back({entry.path().lexically_relative(root).generic_string(), read_text(entry.path())});
  }
  return files;
}

// One line without its comments; what is inside a string stays.
std::string code_of(std::string_view line) {
  std::string code;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote == 0 && line.substr(i, 2) == "//") break;
    if (quote == 0 && line.substr(i, 2) == "/*") {
      const auto end = line.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    code += c;
    if (quote != 0 && c == '\\' && i + 1 < line.size()) {
      code += line[++i];
    } else if (quote != 0 && c == quote) {
      quote = 0;
    } else if (quote == 0 && c == '"') {
      quote = c;
    } else if (quote == 0 && c == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(line[i - 1])))) {
      quote = c;  // a character literal; after a digit it is a separator
    }
  }
  return code;
}

// UTF-8 lead bytes of the CJK block and of the full-width forms (Chinese punctuation).
bool has_chinese(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0xE4 && byte <= 0xE9) || byte == 0xEF;
  });
}

std::string camel_of(const std::string& code) {
  std::string camel;
  bool upper = true;
  for (const char c : code) {
    if (c == '_') {
      upper = true;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    camel += static_cast<char>(upper ? std::toupper(byte) : std::tolower(byte));
    upper = false;
  }
  return camel;
}

std::string lower_of(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Files whose Chinese is the shell's own wording (tray menu, notices, the page host's page), never an error a
// command answers.
const std::set<std::string> kShellTextFiles = {"shell/tray/tray_texts.cpp", "shell/tray/tray_controller.cpp",
                                               "shell/page_host/host_pages.cpp"};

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

TEST(ContractTest, NoChineseSentenceIsWrittenOutsideTheErrorTable) {
  std::vector<std::string> inline_texts;
  for (const auto& file : source_files()) {
    if (kShellTextFiles.contains(file.name)) continue;
    std::istringstream lines(file.text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      if (has_chinese(code_of(line))) inline_texts.push_back(file.name + ":" + std::to_string(number) + ": " + line);
    }
  }
  EXPECT_TRUE(inline_texts.empty()) << "add these to the errors of ui/src/contract.json and use errors:: instead:\n"
                                    << fmt::format("{}", fmt::join(inline_texts, "\n"));
}

TEST(ContractTest, EveryErrorTableEntryIsSaidSomewhere) {
  std::string sources;
  for (const auto& file : source_files()) sources += file.text;
  const Json contract = read_contract();
  std::vector<std::string> unused;
  for (const auto& [code, entry] : contract.at("errors").items()) {
    const bool said = sources.find("errors::" + lower_of(code) + "(") != std::string::npos ||
                      sources.find("errors::k" + camel_of(code)) != std::string::npos;
    if (!said) unused.push_back(code);
  }
  for (const auto& [kind, text] : contract.at("file_kinds").items())
    if (sources.find("errors::kFileKind" + camel_of(kind)) == std::string::npos) unused.push_back("file kind " + kind);
  EXPECT_TRUE(unused.empty()) << "nothing in src/ answers: " << fmt::format("{}", fmt::join(unused, ", "));
}

}  // namespace
}  // namespace tarvel::core
