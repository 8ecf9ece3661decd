// News for the page from outside it (a folder handed in by a later launch or at start, a pick refused): sent
// on at once to a page that listens, else kept until the next page asks for it. A page listens from when it
// asks until its view goes; one still loading has not subscribed yet and would miss it.
#pragma once

#include <functional>
#include <string_view>

#include "core/emitter.hpp"

namespace tarvel::shell {

class PageNotices final : public core::Emitter {
 public:
  // `page_loaded` answers whether a view with a page exists now (a released window has none).
  PageNotices(core::Emitter& live, std::function<bool()> page_loaded);

  void emit(std::string_view event, const core::Json& payload) override;
  // What was kept, as [{"event", "payload"}]; the page that asks listens from now on.
  core::Json take();
  // A new view is being made: its page does not listen until it asks.
  void view_made() { listening_ = false; }

 private:
  core::Emitter& live_;
  std::function<bool()> page_loaded_;
  bool listening_ = false;
  core::Json kept_ = core::Json::array();
};

}  // namespace tarvel::shell
