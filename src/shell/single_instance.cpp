/*
 * Keeps one running instance per user, using an exclusive flock on a lock file and a Unix stream
 * socket in a per-user runtime directory. The first process gets the lock in acquire and, once its
 * window exists, calls listen. A later process fails acquire and calls hand_over, which connects
 * to the socket and writes a short activate message. The destructor stops the service, removes the
 * socket file and closes the lock descriptor, which releases the lock.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gio/gunixsocketaddress.h>

#include <cstring>

#include <cstdlib>

namespace {
constexpr const char* kActivate = "activate\n";
}

SingleInstance::SingleInstance() : dir_(runtime_dir()) {}

SingleInstance::~SingleInstance() {
  if (service_) {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
    std::error_code ec;
    std::filesystem::remove(dir_ / "instance.sock", ec);
  }
  if (lock_fd_ >= 0) close(lock_fd_);  // releases the lock
}

std::filesystem::path SingleInstance::runtime_dir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  // Uses XDG_RUNTIME_DIR when it is set and non-empty, otherwise a per-uid folder under the temp
  // directory. For example, uid 1000 without XDG_RUNTIME_DIR gives <tmp>/parlivo-1000 plus the app
  // folder.
  std::filesystem::path base = (xdg && *xdg) ? std::filesystem::path(xdg)
                                             : std::filesystem::temp_directory_path() /
                                                   ("parlivo-" + std::to_string(getuid()));
  return base / "com.tolvane.parlivo";
}

bool SingleInstance::acquire() {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  // Restricted to the owner even if it already existed. Errors from create and chmod are not
  // checked here and surface at open.
  chmod(dir_.c_str(), 0700);
  lock_fd_ = open((dir_ / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) return true;  // no lock possible: run rather than refuse to start
  // LOCK_NB makes a held lock fail at once instead of waiting. The lock lasts as long as lock_fd_
  // stays open.
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) return true;
  // Closed on failure and reset to -1, so the destructor does not close it again.
  close(lock_fd_);
  lock_fd_ = -1;
  return false;
}

bool SingleInstance::hand_over() {
  GSocketClient* client = g_socket_client_new();
  GSocketAddress* addr = g_unix_socket_address_new((dir_ / "instance.sock").c_str());
  GError* err = nullptr;
  GSocketConnection* conn = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(addr), nullptr, &err);
  bool ok = false;
  if (conn) {
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(conn));
    // Success means only that the whole message was written, not that the first instance acted on
    // it.
    ok = g_output_stream_write_all(out, kActivate, strlen(kActivate), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
    g_object_unref(conn);
  }
  if (err) g_error_free(err);
  g_object_unref(addr);
  g_object_unref(client);
  return ok;
}

bool SingleInstance::listen(std::function<void()> on_activate) {
  on_activate_ = std::move(on_activate);
  auto path = dir_ / "instance.sock";
  std::error_code ec;
  // Binding fails while a file exists at the path. Holding the lock means no live instance owns a
  // leftover socket, so it can be removed.
  std::filesystem::remove(path, ec);  // a stale socket of an instance that died
  service_ = g_socket_service_new();
  GSocketAddress* addr = g_unix_socket_address_new(path.c_str());
  GError* err = nullptr;
  bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), addr, G_SOCKET_TYPE_STREAM,
                                          G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &err);
  g_object_unref(addr);
  if (!ok) {
    g_error_free(err);
    return false;
  }
  // Owner-only, so other users cannot connect.
  chmod(path.c_str(), 0600);
  // this is the user data, so the object must outlive the service; the destructor stops the
  // service first.
  g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), this);
  g_socket_service_start(service_);
  return true;
}

gboolean SingleInstance::on_incoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer self) {
  auto* me = static_cast<SingleInstance*>(self);
  char buf[32] = {};
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(conn));
  // Reads at most 31 bytes, leaving the buffer zero-terminated. The content itself is never
  // checked.
  gssize n = g_input_stream_read(in, buf, sizeof buf - 1, nullptr, nullptr);
  // The second launch's arguments and directory are not used: any message
  // from it brings the window back.
  if (n > 0 && me->on_activate_) me->on_activate_();
  // TRUE tells the service the connection has been handled.
  return TRUE;
}
