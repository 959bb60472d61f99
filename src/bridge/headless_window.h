#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "domain/shell/shell_port.h"

// parlivo-web's stand-in for the desktop window: it keeps the window state the
// commands report, records the addresses the page asks to open (a headless
// bridge opens no browser), and ends the process like the desktop quit does.
class HeadlessWindow final : public WindowPort {
 public:
  PortResult<PortOk> hide_main_window() override;
  void restore_main_window() override;
  std::string window_state() override;
  void exit_app(int code) override;
  bool open_url(const std::string& url) override;

  std::vector<std::string> opened_urls();

 private:
  std::mutex m_;
  std::string state_ = "visible";
  std::vector<std::string> opened_;
};
