#pragma once
#include <string>
#include <vector>

#include "domain/shell/shell_port.h"

// The main window without a toolkit: records what the commands asked of it.
class FakeWindow final : public WindowPort {
 public:
  PortResult<PortOk> hide_main_window() override {
    calls.push_back("hide");
    if (!fail_hide.empty()) return PortError{fail_hide};
    state = "hidden";
    return PortOk{};
  }
  void restore_main_window() override {
    calls.push_back("restore");
    state = "visible";
  }
  std::string window_state() override { return state; }
  void exit_app(int code) override { exit_codes.push_back(code); }
  bool open_url(const std::string& url) override {
    opened.push_back(url);
    return open_succeeds;
  }

  std::string state = "visible";
  std::string fail_hide;  // non-empty: hiding fails with this text
  bool open_succeeds = true;
  std::vector<std::string> calls;
  std::vector<int> exit_codes;
  std::vector<std::string> opened;
};
