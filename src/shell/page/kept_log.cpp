/*
 * Keeps the newest 200 lines by dropping the oldest on overflow, and copies them out as a JSON
 * array.
 */
#include "shell/page/kept_log.hpp"

namespace tarvel::shell {

void KeptLog::add(std::string line) {
  lines_.push_back(std::move(line));
  if (lines_.size() > kCapacity) lines_.pop_front();
}

core::Json KeptLog::lines() const {
  core::Json list = core::Json::array();
  for (const auto& line : lines_) list.push_back(line);
  return list;
}

}  // namespace tarvel::shell
