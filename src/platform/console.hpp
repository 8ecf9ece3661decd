// The program's own standard output and its quickest way out, for the tools and the window program.
#pragma once

#include <string_view>

namespace tarvel::platform {

// Writes all of `text` to standard output, resuming short writes; false once nobody reads any more.
bool write_standard_output(std::string_view text);

// Ends the process with `code` at once: no static destructors, no atexit handlers, no other thread's work.
[[noreturn]] void end_process_now(int code);

}  // namespace tarvel::platform
