#include "platform/working_set.hpp"

#include <windows.h>

#include <psapi.h>

namespace tarvel::platform {
namespace {

std::size_t resident_bytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

}  // namespace

std::size_t trim_working_set() {
  HeapCompact(GetProcessHeap(), 0);
  const std::size_t before = resident_bytes();
  // (SIZE_T)-1 twice: the system takes every page it can out of the working set, as EmptyWorkingSet does.
  SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
  const std::size_t after = resident_bytes();
  return before > after ? before - after : 0;
}

}  // namespace tarvel::platform
