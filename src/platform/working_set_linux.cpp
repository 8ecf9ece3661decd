#include "platform/working_set.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace tarvel::platform {
namespace {

struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  bool droppable = false;  // file-backed, never writable, no private copy of any page
};

// Only pages identical to their file may be dropped: a page copied on write (relocated read-only data) or a
// writable one would lose its contents.
bool clean_file_mapping(const std::string& permissions, const std::string& path) {
  return permissions.size() >= 2 && permissions[1] != 'w' && !path.empty() && path.front() == '/';
}

}  // namespace

std::size_t trim_working_set() {
  malloc_trim(0);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  Mapping current;
  std::size_t dropped = 0;
  const auto finish = [&] {
    if (current.droppable &&
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the mapping's address comes from /proc as a number.
        madvise(reinterpret_cast<void*>(current.start), current.end - current.start, MADV_DONTNEED) == 0)
      dropped += current.end - current.start;
    current = {};
  };
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (const auto dash = first.find('-'); dash != std::string::npos && first.back() != ':') {
      finish();
      std::string permissions, offset, device, inode, path;
      fields >> permissions >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      current.start = std::stoull(first.substr(0, dash), nullptr, 16);
      current.end = std::stoull(first.substr(dash + 1), nullptr, 16);
      current.droppable = clean_file_mapping(permissions, path);
    } else if (first == "Anonymous:") {
      std::size_t kib = 0;
      fields >> kib;
      if (kib > 0) current.droppable = false;
    }
  }
  finish();
  return dropped;
}

}  // namespace tarvel::platform
