#pragma once
#include <gtk/gtk.h>

#include "domain/shell/shell_port.h"

// Native file dialogs (GtkFileChooserNative) over the main window. Each call
// blocks its caller until the user answers; from another thread the dialog
// still runs on the GTK thread and the caller waits for it.
class GtkDialogs final : public DialogPort {
 public:
  explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}
  std::optional<std::filesystem::path> open_file(const DialogFilter& filter) override;
  std::optional<std::filesystem::path> save_file(const std::string& suggested_name,
                                                 const DialogFilter& filter) override;
  std::optional<std::filesystem::path> pick_folder() override;

 private:
  std::optional<std::filesystem::path> run(GtkFileChooserAction action, const DialogFilter* filter,
                                           const std::string* suggested_name);
  GtkWindow* parent_;
};
