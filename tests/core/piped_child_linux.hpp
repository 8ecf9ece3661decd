#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarvel::test {

// A child whose standard input and output are pipes to us; the ends are ours to close.
struct PipedChild {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
};

// Starts argv[0] with argv; throws when it cannot, leaving nothing open.
PipedChild spawn_piped(const std::vector<std::string>& argv);

}  // namespace tarvel::test
