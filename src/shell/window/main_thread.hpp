// Runs work on the main thread (the one that runs the desktop's event loop): window and tray objects may only
// be touched there, while commands, engine readers and downloads answer from their own threads. Linux: the GLib
// main loop; Windows: the program's message window.
#pragma once

#include <functional>

namespace tarvel::shell {

// Runs `work` at once when called on the main thread, else queues it on the main loop.
void run_on_main(std::function<void()> work);
// Always queues, even on the main thread, so `work` runs after what the caller is doing.
void post_to_main(std::function<void()> work);
bool on_main_thread();
// Main thread: runs `work` once, `ms` from now.
void post_to_main_after(unsigned ms, std::function<void()> work);
// Main thread: runs `tick` every `ms` until it answers false or the timer is stopped; answers the timer's id.
unsigned start_main_timer(unsigned ms, std::function<bool()> tick);
void stop_main_timer(unsigned id);
#ifndef _WIN32
// Main thread: another thread is about to post an answer; the event loop looks for it a short while before it
// sleeps.
void expect_answer_soon();
#endif
// Main thread: the event loop ends, and with it the program.
void leave_main_loop();

}  // namespace tarvel::shell
