/*
 * Carries work from other threads onto the thread that runs the GLib main loop. run_on_main_thread
 * queues a stack-held Call as an idle source and blocks on its condition variable. It returns once
 * run_call has run the function and set done. post_to_main_thread copies the function to the heap
 * and lets GLib free it after it runs. mark_main_thread must run before either, or on_main_thread
 * compares against a default id.
 */
#include "shell/main_thread.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::thread::id main_thread_id;

struct Call {
  const std::function<void()>* f;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

gboolean run_call(gpointer data) {
  auto* call = static_cast<Call*>(data);
  (*call->f)();
  {
    std::lock_guard lock(call->m);
    call->done = true;
  }
  call->cv.notify_one();
  return G_SOURCE_REMOVE;
}

gboolean run_posted(gpointer data) {
  auto* f = static_cast<std::function<void()>*>(data);
  (*f)();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void run_on_main_thread(const std::function<void()>& f) {
  // On the loop's own thread the function runs inline, because queueing it and waiting would block
  // the very loop that has to run it.
  if (on_main_thread()) return f();
  Call call{&f};
  g_idle_add_full(G_PRIORITY_DEFAULT, run_call, &call, nullptr);
  std::unique_lock lock(call.m);
  // The predicate guards against spurious wakeups. Call lives on this stack, so this frame must
  // not return before run_call is finished with it.
  call.cv.wait(lock, [&] { return call.done; });
}

void post_to_main_thread(std::function<void()> f) {
  // delete_posted is the destroy notify, so the heap copy is freed once the source is removed
  // after its single run.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(f)), delete_posted);
}
