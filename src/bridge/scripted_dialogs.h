#pragma once
#include <deque>
#include <mutex>

#include "domain/shell/shell_port.h"

// Dialogs without a window: each call takes the next queued answer (a path or
// a cancel); an empty queue answers every dialog as cancelled.
class ScriptedDialogs final : public DialogPort {
 public:
  void push(std::optional<std::filesystem::path> answer);
  std::optional<std::filesystem::path> open_file(const DialogFilter& filter) override;
  std::optional<std::filesystem::path> save_file(const std::string& suggested_name, const DialogFilter& filter) override;
  std::optional<std::filesystem::path> pick_folder() override;
  // The next queued answer, when one is queued.
  std::optional<std::optional<std::filesystem::path>> take();

 private:
  std::optional<std::filesystem::path> next();
  std::mutex m_;
  std::deque<std::optional<std::filesystem::path>> answers_;
};
