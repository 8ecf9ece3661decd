/*
 * Writes through the shared descriptor helper and leaves with _exit, which flushes no stdio
 * buffers.
 */
#include "platform/console.hpp"

#include <unistd.h>

#include "platform/unique_fd_linux.hpp"

namespace tarvel::platform {

bool write_standard_output(std::string_view text) { return write_all(STDOUT_FILENO, text); }

void end_process_now(int code) { ::_exit(code); }

}  // namespace tarvel::platform
