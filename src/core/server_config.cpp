#include "core/server_config.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <limits>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "build_settings.hpp"
#include "error_texts.hpp"
#include "platform/net_addresses.hpp"
#include "platform/path_text.hpp"

namespace tarvel::core {
namespace {

// Where a field's value goes, and what JSON it accepts.
using FieldTarget = std::variant<std::string ServerConfig::*, std::uint16_t ServerConfig::*,
                                 std::optional<std::string> ServerConfig::*, bool ServerConfig::*>;

// One row per key. The type of the member pointer selects the assign overload, and with it the
// JSON accepted; a key that is not required keeps its default when absent.
struct Field {
  std::string_view key;
  FieldTarget target;
  bool required;
};

constexpr std::size_t kFieldCount = 16;
const std::array<Field, kFieldCount> kFields = {{
    {"path", &ServerConfig::path, true},
    {"port", &ServerConfig::port, true},
    {"interfaces", &ServerConfig::interfaces, true},
    {"auth_username", &ServerConfig::auth_username, false},
    {"auth_password", &ServerConfig::auth_password, false},
    {"upload", &ServerConfig::upload, true},
    {"mkdir", &ServerConfig::mkdir, true},
    {"color_scheme", &ServerConfig::color_scheme, true},
    {"title", &ServerConfig::title, true},
    {"compress", &ServerConfig::compress, true},
    {"hidden", &ServerConfig::hidden, true},
    {"random_route", &ServerConfig::random_route, false},
    {"readme", &ServerConfig::readme, false},
    {"download", &ServerConfig::download, false},
    {"webdav", &ServerConfig::webdav, false},
    {"github_proxy", &ServerConfig::mirror_prefix, false},
}};

// Counts the bytes the JSON reader has taken, so our own errors can name a line and column.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // The count is held by pointer because the parser works on its own copy of the iterator;
  // read_config still sees the total afterwards.
  CountingIterator(const char* at, std::size_t* consumed) : at_(at), consumed_(consumed) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++*consumed_;
    return *this;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  std::size_t* consumed_;
};

// Builds the record straight from the reader's events; values of unknown keys are skipped whole.
class ConfigReader final : public nlohmann::json_sax<Json> {
 public:
  explicit ConfigReader(ServerConfig& out) : out_(out) {}

  bool null() override { return value(Json(nullptr)); }
  bool boolean(bool v) override { return value(Json(v)); }
  // The reader has already looked one byte past a number when it reports it.
  bool number_integer(number_integer_t v) override { return number(Json(v)); }
  // Integers without a minus sign arrive here, negative ones at number_integer. A port written as
  // 8080.0 arrives at number_float and fails as a wrong type.
  bool number_unsigned(number_unsigned_t v) override { return number(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return number(Json(v)); }
  bool string(string_t& v) override { return value(Json(v)); }
  // JSON text has no binary values; the interface requires the override.
  bool binary(binary_t&) override { return fail("invalid type: binary data"); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    // No option takes an object, so one under a known key is an error. Under an unknown key the
    // depth grows, and everything inside is ignored until it closes.
    if (depth_ == 1 && current_ != nullptr) return fail(fmt::format("invalid type: object, expected {}", expected()));
    ++depth_;
    return true;
  }
  bool end_object() override {
    // Depth 0 means the outermost object has closed, the first moment at which missing keys can be
    // told.
    if (--depth_ == 0) return finish();
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return fail("invalid type: array, expected an object of server options");
    if (depth_ == 1 && current_ != nullptr) return fail(fmt::format("invalid type: array, expected {}", expected()));
    ++depth_;
    return true;
  }
  // Arrays open only inside the outermost object, so this never brings the depth to 0 and needs no
  // call to finish.
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    // A key inside a skipped value is not ours: a "port" nested under an unknown key sets nothing.
    if (depth_ != 1) return true;
    // Stays null for an unknown key, which makes value() drop what follows.
    current_ = nullptr;
    const auto found = std::find_if(kFields.begin(), kFields.end(), [&](const Field& f) { return f.key == name; });
    if (found == kFields.end()) return true;
    const auto index = static_cast<std::size_t>(found - kFields.begin());
    // Only known keys are held to this; an unknown key may repeat.
    if (seen_[index]) return fail(fmt::format("duplicate field `{}`", name));
    seen_[index] = true;
    current_ = &*found;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
    // Drop the library's "[json.exception.…] " tag; the rest names the problem and where it is.
    std::string text = failure.what();
    if (const auto tag_end = text.find("] "); text.starts_with("[json.exception") && tag_end != std::string::npos)
      text.erase(0, tag_end + 2);
    error_ = std::move(text);
    // Tells read_config that the text already carries a position, so it adds none.
    syntax_error_ = true;
    return false;
  }

  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] std::size_t lookahead() const { return lookahead_; }
  [[nodiscard]] bool syntax_error() const { return syntax_error_; }

 private:
  // The false travels back through the event method and stops the parser, so the first error is
  // the one reported.
  bool fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  [[nodiscard]] std::string expected() const {
    return std::visit(
        [](auto member) -> std::string {
          using T = std::remove_reference_t<decltype(std::declval<ServerConfig>().*member)>;
          if constexpr (std::is_same_v<T, std::uint16_t>) return "an integer from 0 to 65535";
          if constexpr (std::is_same_v<T, bool>) return "a boolean";
          if constexpr (std::is_same_v<T, std::optional<std::string>>) return "a string or null";
          return "a string";
        },
        current_->target);
  }

  bool number(const Json& v) {
    // A number ends only when the byte after it has been read. In {"port":70000} the error comes
    // with 14 bytes consumed; taking one off gives column 13, the last digit. Strings and literals
    // end on their own last byte and need no correction.
    lookahead_ = 1;
    const bool ok = value(v);
    lookahead_ = ok ? 0 : 1;
    return ok;
  }

  bool value(const Json& v) {
    if (depth_ == 0)
      return fail(fmt::format("invalid type: {}, expected an object of server options", describe_json_value(v)));
    // Values inside skipped structures and values of unknown keys are accepted unseen.
    if (depth_ != 1 || current_ == nullptr) return true;
    const bool ok = std::visit([&](auto member) { return assign(member, v); }, current_->target);
    // Cleared only after assign, whose error text still needs the row.
    current_ = nullptr;
    return ok;
  }

  bool assign(std::string ServerConfig::*member, const Json& v) {
    if (!v.is_string()) return type_error(v);
    out_.*member = v.get<std::string>();
    return true;
  }
  bool assign(std::optional<std::string> ServerConfig::*member, const Json& v) {
    // An explicit null clears the member, the same state read_config gives it when the key is
    // absent.
    if (v.is_null()) {
      out_.*member = std::nullopt;
      return true;
    }
    if (!v.is_string()) return type_error(v);
    out_.*member = v.get<std::string>();
    return true;
  }
  bool assign(bool ServerConfig::*member, const Json& v) {
    if (!v.is_boolean()) return type_error(v);
    out_.*member = v.get<bool>();
    return true;
  }
  bool assign(std::uint16_t ServerConfig::*member, const Json& v) {
    if (v.is_number_unsigned() || v.is_number_integer()) {
      // Unsigned values are compared as 64-bit unsigned: read as signed, 18446744073709551615
      // would turn into -1. 65535 passes and 65536 fails. Port 0 passes too and is refused by
      // validate_server_config.
      const bool in_range = v.is_number_unsigned() ? v.get<std::uint64_t>() <= std::numeric_limits<std::uint16_t>::max()
                                                   : v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 65535;
      if (!in_range)
        return fail(fmt::format("invalid value: {}, expected an integer from 0 to 65535", describe_json_value(v)));
      out_.*member = static_cast<std::uint16_t>(v.get<std::int64_t>());
      return true;
    }
    return type_error(v);
  }
  bool type_error(const Json& v) {
    return fail(fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected()));
  }

  bool finish() {
    // Goes by table order, so with several keys missing the error names the earliest row.
    for (std::size_t i = 0; i < kFieldCount; ++i)
      if (kFields[i].required && !seen_[i]) return fail(fmt::format("missing field `{}`", kFields[i].key));
    return true;
  }

  // Belongs to read_config, which discards the half-filled record when reading fails.
  ServerConfig& out_;
  // The row whose value comes next; null between members and after an unknown key.
  const Field* current_ = nullptr;
  std::array<bool, kFieldCount> seen_{};
  // 0 outside the outermost object, 1 directly inside it, more within a skipped value.
  int depth_ = 0;
  std::string error_;
  bool syntax_error_ = false;
  std::size_t lookahead_ = 0;
};

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const auto line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const auto last_break = before.rfind('\n');
  const std::size_t column = last_break == std::string_view::npos ? offset : offset - last_break - 1;
  return {line, column};
}

std::expected<ServerConfig, std::string> read_config(std::string_view text, bool with_position) {
  ServerConfig config = default_server_config();
  // Absent optional keys take their defaults; required ones must be present.
  config.auth_username.reset();
  config.auth_password.reset();
  ConfigReader reader(config);
  std::size_t consumed = 0;
  const CountingIterator first(text.data(), &consumed);
  const CountingIterator last(text.data() + text.size(), &consumed);
  if (Json::sax_parse(first, last, &reader)) return config;
  // Without a position the reader's text is the whole answer, as for server_config_from_json,
  // whose caller never saw the dumped text.
  if (reader.syntax_error() || !with_position) return std::unexpected(reader.error());
  const auto [line, column] = line_and_column(text, consumed - reader.lookahead());
  return std::unexpected(fmt::format("{} at line {} column {}", reader.error(), line, column));
}

}  // namespace

ServerConfig default_server_config() {
  ServerConfig config;
  config.mirror_prefix = build::kDefaultMirrorPrefix;
  return config;
}

std::expected<ServerConfig, std::string> server_config_from_json(const Json& value) {
  // Goes through text so that a command argument and a stored file obey one reader and the same
  // rules.
  return read_config(value.dump(), false);
}

std::expected<ServerConfig, std::string> server_config_from_text(std::string_view text) {
  return read_config(text, true);
}

Json server_config_to_json(const ServerConfig& config) {
  Json out = Json::object();
  for (const Field& field : kFields) {
    std::visit(
        [&](auto member) {
          const auto& v = config.*member;
          using T = std::remove_cvref_t<decltype(v)>;
          // A missing value is written as null, which assign reads back as missing, so the record
          // survives a round trip.
          if constexpr (std::is_same_v<T, std::optional<std::string>>)
            out[std::string(field.key)] = v ? Json(*v) : Json(nullptr);
          else
            out[std::string(field.key)] = v;
        },
        field.target);
  }
  return out;
}

std::expected<std::string, std::string> absolute_share_path(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path given = platform::path_from_utf8(path);
  if (given.is_absolute()) return path;
  std::error_code error;
  const fs::path absolute = fs::absolute(given, error);
  if (error || !absolute.is_absolute()) return std::unexpected(errors::path_missing(path));
  return platform::utf8_of(absolute);
}

bool is_ip_literal(std::string_view text) { return platform::parse_ip_address(text).has_value(); }

std::optional<std::string> validate_server_config(const ServerConfig& config) {
  namespace fs = std::filesystem;
  if (config.port == 0) return errors::port_zero();
  if (config.path.empty()) return errors::path_empty();
  std::error_code error;
  const auto status = fs::status(platform::path_from_utf8(config.path), error);
  if (error || !fs::exists(status)) return errors::path_missing(config.path);
  if (!fs::is_directory(status)) return errors::path_not_folder(config.path);
  if (config.auth_username && config.auth_password && (config.auth_username->empty() != config.auth_password->empty()))
    return errors::credentials_pair();
  // The engine takes "user:password" as one value and splits it at the first colon.
  if (config.auth_username && config.auth_username->find(':') != std::string::npos) return errors::username_colon();
  if (!config.color_scheme.empty() &&
      std::find(std::begin(kColorSchemes), std::end(kColorSchemes), config.color_scheme) == std::end(kColorSchemes))
    return errors::bad_color_scheme(config.color_scheme);
  const bool symbolic = std::find(std::begin(kSymbolicInterfaces), std::end(kSymbolicInterfaces), config.interfaces) !=
                        std::end(kSymbolicInterfaces);
  if (!symbolic && !is_ip_literal(config.interfaces)) return errors::bad_interface(config.interfaces);
  if (config.title.find_first_of("<>&") != std::string::npos) return errors::bad_title("< > &");
  if (config.mkdir && !config.upload) return errors::mkdir_needs_upload();
  return std::nullopt;
}

}  // namespace tarvel::core
