// The newest server-log lines, kept for a page that is not loaded (not yet, or no longer): as many as the
// page's own log shows, oldest first.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "core/json.hpp"

namespace tarvel::shell {

class KeptLog {
 public:
  static constexpr std::size_t kCapacity = 200;

  void add(std::string line);
  [[nodiscard]] core::Json lines() const;

 private:
  std::deque<std::string> lines_;
};

}  // namespace tarvel::shell
