/*
 * Finds a file by its path in a generated table and unpacks it. The lookup returns a pointer into
 * the table's own storage, or null for an unknown path.
 */
#include "shell/page/embedded_files.hpp"

#include <brotli/decode.h>

#include "shell/page/embed_hash.hpp"

namespace tarvel::shell {

const EmbeddedFile* find_embedded(const EmbeddedTable& table, std::string_view path) {
  // An empty table may have no buckets or slots, and the remainders below would then divide by
  // zero.
  if (table.files.empty()) return nullptr;
  const auto bucket = embed_hash(path, 0) % table.bucket_seeds.size();
  const auto slot = embed_hash(path, table.bucket_seeds[bucket]) % table.slots.size();
  const auto index = table.slots[slot];
  if (index < 0) return nullptr;
  const EmbeddedFile& file = table.files[static_cast<std::size_t>(index)];
  // An unknown path can land on an occupied slot too, so only this comparison settles the match.
  return file.path == path ? &file : nullptr;
}

std::expected<std::string, std::string> decompress_embedded(const EmbeddedFile& file) {
  std::string bytes(file.size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t written = bytes.size();
  const auto status = BrotliDecoderDecompress(file.compressed_size, file.compressed, &written,
                                              reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || written != file.size)
    return std::unexpected("embedded file " + std::string(file.path) + " does not decompress");
  return bytes;
}

}  // namespace tarvel::shell
