// Files compiled into the program (the page, the icons): Brotli streams in a table that a build-time
// generator lays out as a perfect hash, so a lookup costs two hashes and one comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tarvel::shell {

struct EmbeddedFile {
  std::string_view path;  // absolute within the table: "/index.html"
  std::string_view media_type;
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;
};

// Two-level perfect hash: the bucket of a path picks the seed that places it in `slots`.
struct EmbeddedTable {
  std::span<const EmbeddedFile> files;
  std::span<const std::uint32_t> bucket_seeds;
  std::span<const std::int32_t> slots;  // index into `files`, or -1
};

const EmbeddedFile* find_embedded(const EmbeddedTable& table, std::string_view path);
// The whole file, decompressed into a fresh buffer.
std::expected<std::string, std::string> decompress_embedded(const EmbeddedFile& file);

// Tables generated at build time.
const EmbeddedTable& page_files();
const EmbeddedTable& icon_files();

}  // namespace tarvel::shell
