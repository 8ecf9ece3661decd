// The hash behind the tables of files compiled into the program; the build-time generator and the lookup
// share it, so a path hashes to the same slot on both sides.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvel::shell {

constexpr std::uint64_t embed_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  // FNV alone leaves the low bits poorly mixed for short keys that differ only at the end.
  hash ^= hash >> 31;
  hash *= 0xbf58476d1ce4e5b9ULL;
  hash ^= hash >> 29;
  return hash;
}

}  // namespace tarvel::shell
