// Shared helpers for the shell tests: a GTK display, running the main loop until a condition holds.
#pragma once

#include <chrono>
#include <functional>

namespace tarvel::test {

// Initialises GTK once for the whole test program; false when there is no display.
bool have_display();
// Iterates the default main loop until `done` holds or `limit` passes; returns `done()`.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace tarvel::test
