#pragma once
#include <functional>

// GTK and WebKit objects are touched only on the thread that runs the event
// loop. Commands run on the command threads, so what they ask of the window
// is carried over to that thread.

// Records the calling thread as the event loop's (once, before the loop runs).
void mark_main_thread();
bool on_main_thread();

// Runs f on the event loop's thread and waits until it has run; runs it at
// once when called on that thread. The loop must keep turning until f ran
// (the shell pumps it while it waits for the command threads at exit).
void run_on_main_thread(const std::function<void()>& f);

// Queues f to run on the event loop's thread and returns at once.
void post_to_main_thread(std::function<void()> f);
