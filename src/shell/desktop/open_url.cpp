// Both OSes open an address the same way: only what the opener's scope approves reaches the desktop's handler.
#include <utility>

#include "shell/desktop/url_opener.hpp"
#include "shell/desktop/url_scope.hpp"

namespace tarvel::shell {

void open_url(const std::string& url, std::function<void(std::expected<void, std::string>)> done) {
  // What is opened is the parser's own rendering of the address it approved.
  const auto approved = opener_url_in_scope(url);
  if (!approved) {
    done(std::unexpected("not allowed to open url " + url));
    return;
  }
  launch_default_handler(*approved, std::move(done));
}

}  // namespace tarvel::shell
