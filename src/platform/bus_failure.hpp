// Why a question to a system service over the system bus got no usable answer.
#pragma once

#include <string>

namespace tarvel::platform {

struct BusFailure {
  enum class Kind { not_authorised, timed_out, other };
  Kind kind = Kind::other;
  std::string detail;  // the bus's own description
};

}  // namespace tarvel::platform
