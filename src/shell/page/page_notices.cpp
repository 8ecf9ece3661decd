/*
 * Passes an event on once take has been called and while a page is loaded; otherwise keeps it, in
 * order, until take hands the list over and starts an empty one.
 */
#include "shell/page/page_notices.hpp"

#include <utility>

namespace tarvel::shell {

PageNotices::PageNotices(core::Emitter& live, std::function<bool()> page_loaded)
    : live_(live), page_loaded_(std::move(page_loaded)) {}

void PageNotices::emit(std::string_view event, const core::Json& payload) {
  if (listening_ && page_loaded_())
    live_.emit(event, payload);
  else
    kept_.push_back({{"event", event}, {"payload", payload}});
}

core::Json PageNotices::take() {
  listening_ = true;
  return std::exchange(kept_, core::Json::array());
}

}  // namespace tarvel::shell
