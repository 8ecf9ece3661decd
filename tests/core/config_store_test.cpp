/*
 * Checks how the options file is saved, loaded, refused and recovered, working on real files in a
 * scratch folder. The fixture's tests go mainly through the save_config and load_config commands,
 * and in places call store_config and load_stored_config directly. The recurring pattern is to
 * save a good record, spoil one thing on disk, then compare the answer's text and a snapshot of
 * the whole scratch tree. Tables of cases share one fixture, so each loop first resets what the
 * previous case could have left. The last test instead runs tarvel-invoke as a child, kills it
 * amid a stream of saves and reads the result from this process.
 */
#include "core/config_store.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "build_settings.hpp"
#include "core/commands.hpp"
#include "core/mirror_prefix.hpp"
#include "odd_entries_linux.hpp"
#include "test_support.hpp"

namespace tarvel::core {
namespace {
namespace fs = std::filesystem;
using testing::HasSubstr;

// Marks a stored password as encrypted, with Base64 text after it. The tests use it both to
// recognise a sealed value and to forge damaged ones.
constexpr std::string_view kSealed = "sealed:xchacha20poly1305:";

// A portable copy in scratch/app, with its per-user folders under scratch/home.
struct ConfigStoreTest : testing::Test {
  // Only the app folder is made: the data folder and the per-user home stay absent, so the first
  // save has to create them.
  ConfigStoreTest() { fs::create_directories(app()); }

  fs::path app() const { return scratch / "app"; }
  fs::path config_file() const { return app() / "data" / "config.json"; }
  // The key lies outside app(), so a test can remove or spoil the key while config.json stays
  // intact, and the other way round.
  fs::path key_file() const { return scratch / "home" / "local" / "tarvel-gui" / "secret.key"; }

  // Runs a command by name as a caller would, so the JSON form of arguments and answers is covered
  // too. The one recording host fills both the emitter and the host slot.
  CommandResult run(std::string_view name, const Json& args = Json::object()) {
    CommandContext context{state, host, host, where};
    return registry.run(name, args, context);
  }
  CommandResult save(const ServerConfig& config) {
    return run("save_config", {{"config", server_config_to_json(config)}});
  }
  CommandResult load() { return run("load_config"); }

  // Reads the raw file without going through load, so a sealed password is seen in its stored
  // form.
  Json stored_json() const { return Json::parse(test::read_file(config_file())); }
  // Changes the password alone and leaves the other fields as saved. It is const because the spoil
  // callbacks only get a const fixture.
  void rewrite_stored_password(const std::string& value) const {
    Json stored = stored_json();
    stored["auth_password"] = value;
    test::write_file(config_file(), stored.dump(2));
  }

  // Every entry under the scratch folder with its content: a load or a failed save must leave it as it was.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> entries;
    // Folders are recorded with a marker, so a folder that appears or vanishes breaks the
    // comparison even when it is empty. Permissions and times are not recorded.
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
      entries[fs::relative(entry.path(), scratch.path()).string()] =
          entry.is_regular_file() ? test::read_file(entry.path()) : "<folder>";
    return entries;
  }

  // Must stay the first member: the initialiser of the next one already calls app() and uses the
  // scratch path, and members are initialised in the order they are declared.
  test::ScratchDir scratch;
  Locations where = test::locations_for(app() / "tarvel-gui", scratch / "home");
  test::RecordingHost host;
  AppState state;
  CommandRegistry registry = make_command_registry();
};

// Both credentials are set here even when empty, which is a different record from the default one,
// whose credentials are null.
ServerConfig with_credentials(std::string user, std::string password) {
  ServerConfig config = default_server_config();
  config.path = "/srv/share";
  config.auth_username = std::move(user);
  config.auth_password = std::move(password);
  return config;
}

// The equal snapshots cover the per-user side as well: loading from an empty tree creates neither
// a data folder nor a key.
TEST_F(ConfigStoreTest, NothingStoredAnswersTheDefaultRecordAndWritesNothing) {
  const auto before = snapshot();
  const auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, server_config_to_json(default_server_config()));
  EXPECT_EQ((*loaded)["interfaces"], "0.0.0.0");
  EXPECT_TRUE((*loaded)["auth_username"].is_null());
  EXPECT_TRUE((*loaded)["auth_password"].is_null());
  EXPECT_EQ((*loaded)["github_proxy"], build::kDefaultMirrorPrefix);
  EXPECT_EQ(snapshot(), before);

  // A file where the data folder should be: the user hears why nothing they store will come back.
  test::write_file(app() / "data", "not a folder");
  EXPECT_EQ(load_stored_config(where).error(), "配置文件夹不是文件夹: " + (app() / "data").string());
}

TEST_F(ConfigStoreTest, SavedRecordsLoadBackExactly) {
  ServerConfig refused_by_start = default_server_config();
  // Storing does not judge the values: port 0 has to come back as 0, not be refused or replaced by
  // the default.
  refused_by_start.port = 0;
  refused_by_start.mkdir = true;
  refused_by_start.upload = false;
  refused_by_start.interfaces = "[::1]";
  refused_by_start.title = "<b>&";
  ServerConfig everything_set = with_credentials("管理员", "p\"ä😀\\ \n\t密码");
  everything_set.path = "/srv/共享 文件夹";
  everything_set.port = 65535;
  everything_set.random_route = everything_set.readme = everything_set.download = everything_set.webdav = true;
  everything_set.mirror_prefix = "";
  ServerConfig user_without_password = default_server_config();
  // The password stays null here and must load as null, not as an empty string.
  user_without_password.auth_username = "alice";

  // In the last case the user's own password begins with the seal prefix. It has to be sealed like
  // any other: written as it is, the next load would take it for a sealed value and fail to open
  // it.
  const struct {
    const char* name;
    ServerConfig config;
  } cases[] = {
      {"defaults", default_server_config()},
      {"every field set, non-ASCII and escapes", everything_set},
      {"refused by start but stored unchanged", refused_by_start},
      {"empty credentials", with_credentials("", "")},
      {"user name with a null password", user_without_password},
      {"a password that looks sealed", with_credentials("bob", std::string(kSealed) + "AAAA")},
  };
  for (const auto& c : cases) {
    fs::remove_all(app() / "data");  // the first save also creates the missing folder
    const auto saved = save(c.config);
    ASSERT_TRUE(saved) << c.name << ": " << saved.error();
    // Null means an ordinary save. When an unreadable file was set aside, the answer is an object
    // instead.
    EXPECT_TRUE(saved->is_null()) << c.name;
    const auto loaded = load();
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error();
    EXPECT_EQ(*loaded, server_config_to_json(c.config)) << c.name;
  }
}

TEST_F(ConfigStoreTest, FileIsWrittenByteForByte) {
  ServerConfig config = default_server_config();
  config.path = "D:\\共享/文件 😀";
  config.port = 9000;
  config.interfaces = "::";
  config.title = "say \"hi\"\t\x01\x1f\x7f";
  config.compress = "gzip";
  config.hidden = true;
  config.mirror_prefix = "";
  ASSERT_TRUE(save(config));

  // Pins the order of the keys, the two-space indent, the nulls written out for absent
  // credentials, non-ASCII text kept as UTF-8 and the absence of a final newline.
  const std::string expected =
      "{\n"
      "  \"path\": \"D:\\\\共享/文件 😀\",\n"
      "  \"port\": 9000,\n"
      "  \"interfaces\": \"::\",\n"
      "  \"auth_username\": null,\n"
      "  \"auth_password\": null,\n"
      "  \"upload\": false,\n"
      "  \"mkdir\": false,\n"
      "  \"color_scheme\": \"squirrel\",\n"
      "  \"title\": \"say \\\"hi\\\"\\t\\u0001\\u001f\x7f\",\n"
      "  \"compress\": \"gzip\",\n"
      "  \"hidden\": true,\n"
      "  \"random_route\": false,\n"
      "  \"readme\": false,\n"
      "  \"download\": false,\n"
      "  \"webdav\": false,\n"
      "  \"github_proxy\": \"\"\n"
      "}";
  EXPECT_EQ(test::read_file(config_file()), expected);
}

TEST_F(ConfigStoreTest, PasswordIsSealedUnderAPerUserKeyAndNeverWrittenInTheClear) {
  const std::string password = "hunter2-密码";
  ASSERT_TRUE(save(with_credentials("alice", password)));
  const std::string first_text = test::read_file(config_file());
  const std::string first_sealed = stored_json()["auth_password"];
  // Only the ASCII part is searched for, because it would look the same in the file whether or not
  // the writer escaped the non-ASCII characters.
  EXPECT_THAT(first_text, testing::Not(HasSubstr("hunter2")));
  EXPECT_TRUE(first_sealed.starts_with(kSealed)) << first_sealed;
  EXPECT_EQ(stored_json()["auth_username"], "alice");

  struct stat key {};
  ASSERT_EQ(::stat(key_file().c_str(), &key), 0);
  // The mask drops the file type bits, leaving read and write for the owner and nothing for anyone
  // else.
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  // XChaCha20-Poly1305 takes a 32-byte key, so the file holds the bare key with no header or text
  // encoding.
  EXPECT_EQ(key.st_size, 32);
  const std::string key_bytes = test::read_file(key_file());
  // The key stays with the user, not with the copy: a copied app folder carries only config.json.
  std::vector<fs::path> in_app;
  for (const auto& entry : fs::recursive_directory_iterator(app())) in_app.push_back(entry.path());
  // The exact list also rules out a temporary file left beside config.json.
  EXPECT_THAT(in_app, testing::UnorderedElementsAre(app() / "data", config_file()));

  ASSERT_TRUE(save(with_credentials("alice", password)));
  EXPECT_NE(stored_json()["auth_password"], first_sealed) << "each seal takes a fresh nonce";
  EXPECT_EQ(test::read_file(key_file()), key_bytes) << "the key is made once";
  EXPECT_EQ(load().value()["auth_password"], password);
}

TEST_F(ConfigStoreTest, PlainOrEmptyPasswordsInAFileAreUsedAsTheyAre) {
  for (const char* password : {"plain text", ""}) {
    ServerConfig config = with_credentials("alice", password);
    Json text = server_config_to_json(config);
    // Written directly rather than through save, which would seal the plain text. A value without
    // the seal prefix is taken literally.
    test::write_file(config_file(), text.dump(2));
    const auto loaded = load_stored_config(where);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->auth_password, password);
  }
  EXPECT_FALSE(fs::exists(key_file())) << "loading never makes a key";

  ASSERT_TRUE(save(with_credentials("", "")));
  EXPECT_EQ(stored_json()["auth_password"], "") << "an empty password is stored as it is";
}

TEST_F(ConfigStoreTest, ASealedPasswordThatCannotBeOpenedAsksToEnterItAgain) {
  // Each spoil step is a plain function pointer, so its lambda captures nothing and gets the
  // fixture as an argument. In the too-short case "AAAA" decodes to 3 bytes, while this cipher's
  // nonce and tag alone need 24 + 16 = 40.
  const struct {
    const char* name;
    void (*spoil)(const ConfigStoreTest&);
    std::string reason;
  } cases[] = {
      {"sealed under another user's key",
       [](const ConfigStoreTest& t) { test::write_file(t.key_file(), std::string(32, '\x5a')); },
       "密钥不符或内容已损坏"},
      {"no key on this machine", [](const ConfigStoreTest& t) { fs::remove(t.key_file()); }, "本机没有解密所需的密钥"},
      {"one character changed",
       [](const ConfigStoreTest& t) {
         std::string sealed = t.stored_json()["auth_password"];
         char& c = sealed[kSealed.size() + 10];
         // Swapping one Base64 letter for another keeps the text decodable and of equal length, so
         // only the cipher's authentication check can notice. Testing for 'A' first guarantees
         // that the character really changes.
         c = c == 'A' ? 'B' : 'A';
         t.rewrite_stored_password(sealed);
       },
       "密钥不符或内容已损坏"},
      {"too short to hold a nonce and tag",
       [](const ConfigStoreTest& t) { t.rewrite_stored_password(std::string(kSealed) + "AAAA"); }, "内容已损坏"},
      {"not Base64", [](const ConfigStoreTest& t) { t.rewrite_stored_password(std::string(kSealed) + "#%&*"); },
       "内容已损坏"},
      {"damaged key file", [](const ConfigStoreTest& t) { test::write_file(t.key_file(), "short"); },
       "密钥文件已损坏: " + key_file().string()},
  };
  for (const auto& c : cases) {
    // Dropping the home discards a key spoiled by the previous case, so this save makes a new one.
    // The data folder stays: from the second case on, the save finds a password sealed under a
    // lost key, sets that file aside and still succeeds.
    fs::remove_all(scratch / "home");
    ASSERT_TRUE(save(with_credentials("alice", "secret")));
    c.spoil(*this);
    // Taken after the spoiling, so that only changes made by the load itself would show.
    const auto before = snapshot();
    const auto loaded = load();
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error(), "无法解密已保存的密码（" + c.reason + "），请重新输入密码") << c.name;
    EXPECT_EQ(snapshot(), before) << c.name;
  }
}

TEST_F(ConfigStoreTest, AcceptedFilesIgnoreOrderSpacingAndUnknownKeys) {
  const std::string required =
      R"("path": "/srv", "port": 80, "interfaces": "::", "upload": true, "mkdir": false,
         "color_scheme": "", "title": "t", "compress": "", "hidden": false)";
  // Fields not assigned here keep their defaults. The text leaves out the credentials,
  // random_route, readme, download, webdav and github_proxy, so the case shows that a file without
  // them still loads.
  ServerConfig eleven_keys = default_server_config();
  eleven_keys.path = "/srv";
  eleven_keys.port = 80;
  eleven_keys.interfaces = "::";
  eleven_keys.upload = true;
  eleven_keys.color_scheme = "";
  eleven_keys.title = "t";
  ServerConfig reordered = eleven_keys;
  reordered.webdav = true;
  // The mirror_prefix field is stored under the key github_proxy.
  reordered.mirror_prefix = "https://mirror.test/";

  const struct {
    const char* name;
    std::string text;
    ServerConfig expected;
  } cases[] = {
      {"only the required keys", "{" + required + "}", eleven_keys},
      {"reordered with unknown keys, tabs and CRLF",
       "{\r\n\t\"github_proxy\": \"https://mirror.test/\", \"extra\": {\"nested\": [1, 2]},\r\n\t\"webdav\": true, " +
           required + "}\r\n",
       reordered},
  };
  for (const auto& c : cases) {
    test::write_file(config_file(), c.text);
    const auto loaded = load_stored_config(where);
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error();
    EXPECT_EQ(*loaded, c.expected) << c.name;
  }
}

TEST_F(ConfigStoreTest, BadFilesAnswerAClearTextAndAreLeftAsTheyAre) {
  const std::string valid = server_config_to_json(default_server_config()).dump(2);
  std::string at_the_limit = valid;
  // Trailing spaces keep the JSON valid at any length, so the two padded texts differ only in
  // which side of the limit they fall on.
  at_the_limit.resize(kMaxConfigFileBytes, ' ');
  std::string past_the_limit = valid;
  past_the_limit.resize(kMaxConfigFileBytes + 1, ' ');
  std::string invalid_utf8 = valid;
  // Relies on the default record containing "tarvel": if it did not, find would return npos and
  // replace would throw std::out_of_range.
  invalid_utf8.replace(invalid_utf8.find("tarvel"), 1, "\xC0\xAF");  // an overlong '/'

  // The port case expects column 15, the last digit of 70000: two spaces, six characters for the
  // quoted name, a colon, a space and five digits. Its text also breaks off after the comma, yet
  // the bad value is what gets reported.
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> error_parts;  // empty: loads
  } cases[] = {
      {"empty", "", {"unexpected end of input", "line 1"}},
      {"garbage", "\x01\x02 not json", {"syntax error", "line 1"}},
      {"port out of range", "{\n  \"port\": 70000,\n", {"invalid value: integer `70000`", "line 2 column 15"}},
      {"missing required key", R"({"path": "/srv", "port": 80})", {"missing field `interfaces`"}},
      {"invalid UTF-8",
       invalid_utf8,
       {"不是 UTF-8 文本", config_file().string(), "Invalid or incomplete multibyte or wide character (os error 84)"}},
      {"exactly the size limit", at_the_limit, {}},
      {"one byte past the size limit",
       past_the_limit,
       {fmt::format("配置文件过大（超过 {} 字节）: {}", kMaxConfigFileBytes, config_file().string())}},
  };
  for (const auto& c : cases) {
    test::write_file(config_file(), c.content);
    const auto before = snapshot();
    const auto loaded = load();
    // Stands before the branch for files that load, so a successful load is held to the same rule
    // of changing nothing.
    EXPECT_EQ(snapshot(), before) << c.name;
    if (c.error_parts.empty()) {
      EXPECT_TRUE(loaded) << c.name << ": " << loaded.error();
      continue;
    }
    ASSERT_FALSE(loaded) << c.name;
    for (const auto& part : c.error_parts) EXPECT_THAT(loaded.error(), HasSubstr(part)) << c.name;
  }

  fs::remove(config_file());
  fs::create_directories(config_file() / "inside");
  EXPECT_EQ(load().error(), "不是普通文件（文件夹）: " + config_file().string());
}

TEST_F(ConfigStoreTest, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  ServerConfig too_large = default_server_config();
  // The title alone fills the limit, so the record with its other fields must exceed it. Saving
  // has to refuse, since a load would reject such a file.
  too_large.title.assign(kMaxConfigFileBytes, 'x');
  const struct {
    const char* name;
    void (*prepare)(const ConfigStoreTest&);
    ServerConfig config;
    std::string error;
  } cases[] = {
      {"config.json is a folder",
       [](const ConfigStoreTest& t) {
         fs::remove(t.config_file());
         test::write_file(t.config_file() / "inside", "kept");
       },
       default_server_config(), "不是普通文件（文件夹）: " + config_file().string()},
      {"the data folder is a file",
       [](const ConfigStoreTest& t) {
         fs::remove_all(t.app() / "data");
         test::write_file(t.app() / "data", "kept");
       },
       default_server_config(), "配置文件夹不是文件夹: " + (app() / "data").string()},
      {"the key file is damaged", [](const ConfigStoreTest& t) { test::write_file(t.key_file(), "short"); },
       with_credentials("alice", "secret"), "密钥文件已损坏: " + key_file().string()},
      {"the record is too large to read back", [](const ConfigStoreTest&) {}, too_large,
       fmt::format("配置过大（超过 {} 字节），未保存", kMaxConfigFileBytes)},
  };
  for (const auto& c : cases) {
    // Both folders go, because the cases leave a folder in place of config.json, a file in place
    // of the data folder, or a damaged key.
    fs::remove_all(app() / "data");
    fs::remove_all(scratch / "home");
    ASSERT_TRUE(save(with_credentials("old", "old password")));
    c.prepare(*this);
    const auto before = snapshot();
    const auto saved = save(c.config);
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error(), c.error) << c.name;
    // A leftover temporary file would be an additional entry, so this one comparison checks both
    // halves of the test's name.
    EXPECT_EQ(snapshot(), before) << c.name;
  }
}

// Loads and saves answer within a bounded time and name the entry; nothing is written through it or over it.
TEST_F(ConfigStoreTest, AFifoSocketOrFolderInPlaceOfTheOptionsOrTheKeyIsRefusedAtOnce) {
  using namespace std::chrono_literals;
  const struct {
    const char* name;
    test::OddEntry entry;
    const char* kind;
  } kinds[] = {{"FIFO", test::OddEntry::fifo, "命名管道"},
               {"socket", test::OddEntry::socket, "套接字"},
               {"folder", test::OddEntry::folder, "文件夹"}};
  for (const auto& kind : kinds) {
    // Each kind is tried in both places, which gives six combinations.
    for (const bool key : {false, true}) {
      const fs::path odd = key ? key_file() : config_file();
      const std::string name = std::string(kind.name) + (key ? " as secret.key" : " as config.json");
      fs::remove_all(app() / "data");
      fs::remove_all(scratch / "home");
      ASSERT_TRUE(save(with_credentials("alice", "secret")));
      fs::remove(odd);
      test::make_odd_entry(odd, kind.entry);
      const std::string refusal = "不是普通文件（" + std::string(kind.kind) + "）: " + odd.string();

      // Opening a FIFO for reading normally blocks until a writer appears, so each call runs under
      // a two-second bound. An empty outer optional means the bound was reached; the inner result
      // is the command's own answer.
      const auto loaded = test::answer_within<CommandResult>([&] { return load(); }, 2s, odd);
      ASSERT_TRUE(loaded.has_value()) << name << ": load_config waited";
      ASSERT_FALSE(*loaded) << name;
      // A refused key reaches the user on loading as a password that cannot be decrypted, with the
      // refusal as the reason. Saving reports the bare refusal for both places.
      EXPECT_EQ(loaded->error(), key ? "无法解密已保存的密码（" + refusal + "），请重新输入密码" : refusal) << name;

      const auto saved =
          test::answer_within<CommandResult>([&] { return save(with_credentials("bob", "new")); }, 2s, odd);
      ASSERT_TRUE(saved.has_value()) << name << ": save_config waited";
      ASSERT_FALSE(*saved) << name;
      EXPECT_EQ(saved->error(), refusal) << name;
      // A save that renamed its new file over the entry would leave a regular file here.
      EXPECT_FALSE(fs::is_regular_file(odd)) << name << ": replaced";

      // Only the timely return is checked, not which prefix comes back.
      const auto prefix = test::answer_within<std::optional<std::string>>(
          [&] { return resolve_mirror_prefix(where, Json::object()); }, 2s, odd);
      EXPECT_TRUE(prefix.has_value()) << name << ": the mirror prefix waited";
    }
  }
}

TEST_F(ConfigStoreTest, SavingOverAFileThatDoesNotLoadKeepsItBesideAsBroken) {
  const fs::path broken = config_file().string() + ".broken";
  const struct {
    const char* name;
    std::string content;
    std::string reason_part;
  } cases[] = {
      {"cut short", R"({"path":"/srv/share","port":91)", "line 1"},
      {"not UTF-8", "{\"path\": \"\xC0\xAF\"}", "(os error 84)"},
      {"a sealed password without its key", "", "本机没有解密所需的密钥"},
  };
  for (const auto& c : cases) {
    fs::remove_all(app() / "data");
    fs::remove_all(scratch / "home");
    // Empty content stands for the case that cannot be written as fixed text: a real save makes
    // the sealed password, then its key is removed.
    if (c.content.empty()) {
      ASSERT_TRUE(save(with_credentials("alice", "secret")));
      fs::remove(key_file());
    } else {
      test::write_file(config_file(), c.content);
    }
    // The kept copy has one fixed name, so an older one is already in place and must give way to
    // the newer broken file.
    test::write_file(broken, "an older broken file");
    const std::string original = test::read_file(config_file());

    const auto saved = save(with_credentials("bob", "new"));
    ASSERT_TRUE(saved) << c.name << ": " << saved.error();
    // The save succeeds, but its answer tells where the unreadable file went and why it could not
    // be loaded.
    EXPECT_EQ((*saved)["broken_copy"], broken.string()) << c.name;
    EXPECT_THAT((*saved)["reason"].get<std::string>(), HasSubstr(c.reason_part)) << c.name;
    EXPECT_EQ(test::read_file(broken), original) << c.name;
    const auto loaded = load_stored_config(where);
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(loaded->auth_username, "bob") << c.name;

    // The file now loads, so this save answers null and must not touch the copy kept earlier.
    EXPECT_EQ(save(default_server_config()).value(), Json(nullptr)) << c.name << ": a loading file is replaced";
    EXPECT_EQ(test::read_file(broken), original) << c.name;
  }
}

TEST_F(ConfigStoreTest, ABrokenFileThatCannotBeKeptIsNotReplaced) {
  test::write_file(config_file(), "{\"path\":");
  // A folder with something in it occupies the name for the kept copy, so a file cannot be renamed
  // onto it: Linux answers EISDIR, error 21. The save must then give up rather than lose the
  // unreadable original.
  fs::create_directories(config_file().string() + ".broken/taken");
  const auto before = snapshot();
  const auto saved = save(default_server_config());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(),
            "无法保留读不出的配置文件 " + config_file().string() + "，未保存: Is a directory (os error 21)");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(ConfigStoreTest, ReplacingKeepsTheFilesPermissions) {
  ASSERT_TRUE(save(default_server_config()));
  // A replacement created with the ordinary mode 0666 under a umask of 022 would end up as 0644
  // and fail the check below.
  fs::permissions(config_file(), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(save(with_credentials("alice", "secret")));
  EXPECT_EQ(fs::status(config_file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ConfigStoreTest, FirstSavesOfSeveralCopiesAtOnceAgreeOnOneKey) {
  // Portable copies of one user share the key; racing to make it must not leave any copy sealed by a loser.
  constexpr int kCopies = 8;
  constexpr int kRounds = 5;
  std::vector<Locations> copies;
  for (int c = 0; c < kCopies; ++c)
    copies.push_back(test::locations_for(scratch / ("copy" + std::to_string(c)) / "tarvel-gui", scratch / "home"));
  for (int round = 0; round < kRounds; ++round) {
    // Without a key, every round repeats the race to create it. The copies' own config files stay,
    // so later rounds also start from passwords sealed under a key that is gone.
    fs::remove_all(scratch / "home");
    // What a key creation killed part-way left behind goes with the next one.
    test::write_file(key_file().parent_path() / "secret.key.0123456789ab", "abandoned");
    // Holds the threads until all eight have arrived, so that their first saves overlap.
    std::latch start(kCopies);
    // Needs no lock: the vector has its full size before the threads start, each thread writes
    // only its own element, and it is read after the joins.
    std::vector<std::string> failures(kCopies);
    std::vector<std::thread> savers;
    for (int c = 0; c < kCopies; ++c)
      savers.emplace_back([&, c] {
        start.arrive_and_wait();
        if (auto saved = store_config(copies[c], with_credentials("user", "password " + std::to_string(c))); !saved)
          failures[c] = saved.error();
      });
    for (auto& saver : savers) saver.join();
    ASSERT_THAT(failures, testing::Each("")) << "round " << round;

    for (int c = 0; c < kCopies; ++c) {
      // Opening the password needs the key now on disk, so a copy sealed under a key that lost the
      // race would fail here.
      const auto loaded = load_stored_config(copies[c]);
      ASSERT_TRUE(loaded) << "round " << round << ", copy " << c << ": " << loaded.error();
      EXPECT_EQ(loaded->auth_password, "password " + std::to_string(c));
    }
    std::vector<std::string> key_folder;
    for (const auto& entry : fs::directory_iterator(key_file().parent_path()))
      key_folder.push_back(entry.path().filename().string());
    // Exactly one entry may remain, so both the abandoned file and the racing threads' own
    // temporary files must be gone.
    EXPECT_THAT(key_folder, testing::ElementsAre("secret.key")) << "round " << round;
  }
}

// A tarvel-invoke started in a portable copy, with its per-user folders redirected into the scratch folder.
class SavingProcess {
 public:
  // Starts the child with its input taken from a file and its output going to a pipe. If the pipe
  // or the spawn fails, pid_ is -1, so callers must check started() first.
  SavingProcess(const fs::path& executable, const fs::path& home, const fs::path& input) {
    int out[2];
    // Close-on-exec keeps the child from inheriting the pipe's original descriptors. The duplicate
    // made on its standard output does not carry the flag and stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string env_home = "HOME=" + home.string();
    const std::string env_data = "XDG_DATA_HOME=" + (home / "local").string();
    const std::string env_config = "XDG_CONFIG_HOME=" + (home / "roaming").string();
    char* const argv[] = {const_cast<char*>(executable.c_str()), nullptr};
    // This is the child's entire environment: nothing is passed on from the test's own, so the
    // user's real folders cannot slip in.
    char* const envp[] = {const_cast<char*>(env_home.c_str()), const_cast<char*>(env_data.c_str()),
                          const_cast<char*>(env_config.c_str()), nullptr};
    // posix_spawn returns an error number and may leave the pid unspecified on failure, so it is
    // set back to -1 to keep kill() from signalling a stray process.
    if (::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv, envp) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    output_ = out[0];
  }
  // Killing here as well means that a failed assertion in the test leaves no child running.
  ~SavingProcess() {
    kill();
    if (output_ >= 0) ::close(output_);
  }
  SavingProcess(const SavingProcess&) = delete;
  SavingProcess& operator=(const SavingProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // True once the process has answered at least one save.
  bool wait_for_answer() const {
    // Waits up to 5000 milliseconds; a timeout or an error gives false. The answers are left
    // unread in the pipe, whose buffer easily holds the short lines of 200 saves.
    pollfd ready{output_, POLLIN, 0};
    return ::poll(&ready, 1, 5000) == 1;
  }
  // Waiting for the child after the signal ensures it is gone before the caller reads its files.
  // Resetting pid_ makes a second call do nothing, so a reused process number is never signalled.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// SIGKILL tests what a dying process leaves, and the page cache outlives the process: a memory file system shows
// the same and spares each save its disk flushes, so the loop runs where one is at hand.
fs::path fast_scratch_base() {
  // With the error code passed in, a missing or unreadable folder gives false and the fallback
  // instead of an exception.
  std::error_code error;
  return fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

TEST(ConfigStoreCrash, KillingASaveMidwayLeavesTheOldFileOrTheNewOne) {
  test::ScratchDir scratch(fast_scratch_base());
  const fs::path app = scratch / "app";
  const fs::path home = scratch / "home";
  fs::create_directories(app);
  // The child works out its locations by itself, so it must run from inside the portable copy for
  // its files to be the ones that the locations below name.
  fs::copy_file(TARVEL_INVOKE_PATH, app / "tarvel-invoke");
  const Locations where = test::locations_for(app / "tarvel-invoke", home);

  // Two records that differ all through, with the password sealed each time.
  ServerConfig first = with_credentials("first", "first password");
  first.title.assign(3000, 'a');
  ServerConfig second = with_credentials("second", "second password");
  second.title.assign(3000, 'b');
  second.port = 9090;
  // Makes the key and a good file before the first kill, so from then on there is always a record
  // that must load.
  ASSERT_TRUE(store_config(where, first));

  std::string lines;
  for (int i = 0; i < 200; ++i) {
    // Even numbers save the first record and odd ones the second, so consecutive requests carry
    // different content.
    const Json config = server_config_to_json(i % 2 ? second : first);
    lines += Json{{"id", i}, {"cmd", "save_config"}, {"args", {{"config", config}}}}.dump() + "\n";
  }
  test::write_file(scratch / "requests", lines);

  // A temporary file left behind shows that a kill landed in the middle of writing; keep going until one has.
  const auto interrupted_saves = [&] {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(app / "data")) count += entry.path().filename() != "config.json";
    return count;
  };
  constexpr int kKills = 300;
  constexpr int kMostKills = 1000;
  // The fixed seed repeats the same delays on each run, though where a kill lands still depends on
  // scheduling.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  int kills = 0;
  // Runs 300 kills in any case, then continues up to 1000 only while no leftover is found. A
  // completed save clears older leftovers and each child answers one before it is killed, so the
  // count reflects the latest kill.
  for (; kills < kKills || (kills < kMostKills && interrupted_saves() == 0); ++kills) {
    SavingProcess process(app / "tarvel-invoke", home, scratch / "requests");
    ASSERT_TRUE(process.started());
    // Waiting for an answer puts the kill among the saves instead of in the child's start-up.
    ASSERT_TRUE(process.wait_for_answer()) << "kill " << kills;
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    process.kill();

    const auto loaded = load_stored_config(where);
    ASSERT_TRUE(loaded) << "after kill " << kills << ": " << loaded.error();
    // Comparing whole records rules out a mixture of the two, and the load before it has already
    // opened the sealed password.
    ASSERT_TRUE(*loaded == first || *loaded == second) << "after kill " << kills;
  }
  EXPECT_GT(interrupted_saves(), 0) << "no kill in " << kills << " landed during a save";
  ASSERT_TRUE(store_config(where, second));
  EXPECT_EQ(interrupted_saves(), 0) << "the next save left the killed saves' temporary files";
}

}  // namespace
}  // namespace tarvel::core
