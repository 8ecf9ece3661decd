// Opens an address with the desktop's handler for it (the browser, the mail program), within the
// opener's scope only.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace tarvel::shell {

// Hands an address already judged safe to the desktop's handler for it; `done` as below.
void launch_default_handler(const std::string& uri, std::function<void(std::expected<void, std::string>)> done);

// `done` gets nothing on success or the error text; main thread.
void open_url(const std::string& url, std::function<void(std::expected<void, std::string>)> done);

}  // namespace tarvel::shell
