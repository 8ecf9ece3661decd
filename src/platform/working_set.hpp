// Gives back the memory an idle program holds but does not need to stay resident: freed heap, and the code
// and read-only data pages of libraries it used while it showed a page (they come back from the page cache
// on their next use). Windows: EmptyWorkingSet.
#pragma once

#include <cstddef>

namespace tarvel::platform {

// Bytes of mappings dropped from the process's resident set (the heap's share is not counted).
std::size_t trim_working_set();

}  // namespace tarvel::platform
