/*
 * Answers file dialogs from a mutex-guarded queue of paths or cancels that push fills; every
 * dialog kind, and take, consumes the front entry, so answers come out in the order they were
 * pushed.
 */
#include "bridge/scripted_dialogs.h"

void ScriptedDialogs::push(std::optional<std::filesystem::path> answer) {
  std::lock_guard<std::mutex> l(m_);
  answers_.push_back(std::move(answer));
}

std::optional<std::filesystem::path> ScriptedDialogs::next() {
  std::lock_guard<std::mutex> l(m_);
  if (answers_.empty()) return std::nullopt;
  auto a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

std::optional<std::filesystem::path> ScriptedDialogs::open_file(const DialogFilter&) { return next(); }
std::optional<std::filesystem::path> ScriptedDialogs::save_file(const std::string&, const DialogFilter&) {
  return next();
}
std::optional<std::filesystem::path> ScriptedDialogs::pick_folder() { return next(); }

// Unlike next, this keeps an empty queue apart from a queued cancel: the outer optional is empty
// only when nothing was queued, the inner one when a cancel was.
std::optional<std::optional<std::filesystem::path>> ScriptedDialogs::take() {
  std::lock_guard<std::mutex> l(m_);
  if (answers_.empty()) return std::nullopt;
  auto a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}
