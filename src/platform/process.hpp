// Child processes of the program: the engine and its job (the handle that ends the engine's whole tree).
#pragma once

#include <sys/types.h>

namespace tarvel::platform {

// A started child: its id and the parent's ends of its standard streams still held (-1 once taken).
struct ChildProcess {
  pid_t pid = -1;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Ends every process of the engine's tree together; on Linux the engine leads its own process group.
struct ProcessJob {
  pid_t group = -1;
};

}  // namespace tarvel::platform
