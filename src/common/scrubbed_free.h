#pragma once

// While a guard lives on a thread, every block that thread hands back to the
// allocator is overwritten first. Parsing a command's arguments runs under
// one: the JSON library keeps copies of each token in buffers of its own,
// which it frees without wiping, and an argument may be a PIN.
class ScrubFreesInThisThread {
 public:
  ScrubFreesInThisThread();
  ~ScrubFreesInThisThread();
  ScrubFreesInThisThread(const ScrubFreesInThisThread&) = delete;
  ScrubFreesInThisThread& operator=(const ScrubFreesInThisThread&) = delete;

 private:
  bool previous_;
};
