// Where Wine's folder dialog cannot be driven, the end-to-end tests answer the picker through this hook. Only the
// test build of the program links an answer (TARVEL_TEST_PICK_FOLDER); the program users run answers nothing.
#pragma once

#include <optional>
#include <string>

namespace tarvel::shell::windows {

std::optional<std::string> test_pick_answer();

}  // namespace tarvel::shell::windows
