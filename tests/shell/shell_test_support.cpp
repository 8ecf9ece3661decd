#include "shell_test_support.hpp"

#include <gtk/gtk.h>

namespace tarvel::test {

bool have_display() {
  static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
  return ready;
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, FALSE) || g_usleep(1000), void();
  return done();
}

}  // namespace tarvel::test
