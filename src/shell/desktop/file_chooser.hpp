// The pickers the page opens: one folder, or one file, through the desktop's own file chooser where there is one.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/window/dialog_owner.hpp"

namespace tarvel::shell {

// `done` gets the chosen folder, or nothing when the user cancels; main thread. `title` is in the page's language.
void pick_folder(DialogOwner parent, const std::string& title, std::function<void(std::optional<std::string>)> done);
// The same for one existing file.
void pick_file(DialogOwner parent, const std::string& title, std::function<void(std::optional<std::string>)> done);

}  // namespace tarvel::shell
