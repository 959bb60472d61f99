/*
 * Keeps the window state and the list of opened addresses in memory under one mutex, so commands
 * on any thread read consistent values; quitting sends SIGTERM to the process itself, and the exit
 * code argument is not used.
 */
#include "bridge/headless_window.h"

#include <csignal>
#include <unistd.h>

PortResult<PortOk> HeadlessWindow::hide_main_window() {
  std::lock_guard<std::mutex> l(m_);
  state_ = "hidden";
  return PortOk{};
}

void HeadlessWindow::restore_main_window() {
  std::lock_guard<std::mutex> l(m_);
  state_ = "visible";
}

std::string HeadlessWindow::window_state() {
  std::lock_guard<std::mutex> l(m_);
  return state_;
}

void HeadlessWindow::exit_app(int) {
  // The signal thread of parlivo-web stops the server and the worker, then exits 0.
  kill(getpid(), SIGTERM);
}

bool HeadlessWindow::open_url(const std::string& url) {
  std::lock_guard<std::mutex> l(m_);
  opened_.push_back(url);
  return true;
}

std::vector<std::string> HeadlessWindow::opened_urls() {
  std::lock_guard<std::mutex> l(m_);
  return opened_;
}
