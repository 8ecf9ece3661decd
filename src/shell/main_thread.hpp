// Runs work on the GTK main thread: WebKit and GTK objects may only be touched there, while commands,
// engine readers and downloads answer from their own threads.
#pragma once

#include <functional>

namespace tarvel::shell {

// Runs `work` at once when called on the main thread, else queues it on the main loop.
void run_on_main(std::function<void()> work);
// Always queues, even on the main thread, so `work` runs after what the caller is doing.
void post_to_main(std::function<void()> work);
bool on_main_thread();

}  // namespace tarvel::shell
