#pragma once
#include <gio/gio.h>

#include <filesystem>
#include <functional>

// One running instance per user: a lock file plus a Unix socket in the
// runtime directory. The first instance holds the lock and listens; a later
// launch finds the lock taken, asks the first to show its window and exits.
class SingleInstance {
 public:
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process is the first instance (it now holds the lock).
  bool acquire();
  // Sends the running instance the request to show its window.
  bool hand_over();
  // Starts listening (GTK main context); `on_activate` runs on each hand-over.
  bool listen(std::function<void()> on_activate);

  static std::filesystem::path runtime_dir();

 private:
  std::filesystem::path dir_;
  int lock_fd_ = -1;
  GSocketService* service_ = nullptr;
  std::function<void()> on_activate_;
  static gboolean on_incoming(GSocketService*, GSocketConnection*, GObject*, gpointer self);
};
