/*
 * Runs native file-chooser dialogs for the commands and returns the chosen path. Each public entry
 * point sets the action, filter and suggested name and goes through run. run packs them into a
 * DialogJob, hands it to the event loop's thread with run_on_main_thread and waits. On that
 * thread, run_on_gtk_thread builds, runs and frees the dialog, then writes the answer back into
 * the job. A cancelled dialog, or one that yields no filename, leaves the answer empty.
 */
#include "shell/gtk_dialogs.h"

#include "shell/main_thread.h"

namespace {

// Carries the request to the event loop's thread and the answer back. The pointers refer to run's
// arguments, which stay alive because run waits until the dialog has finished.
struct DialogJob {
  GtkWindow* parent;
  GtkFileChooserAction action;
  const DialogFilter* filter;
  const std::string* suggested_name;
  std::optional<std::filesystem::path> answer;
};

void run_on_gtk_thread(DialogJob& job) {
  // No title and no starting folder: the toolkit's defaults.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, job.parent, job.action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (job.filter && !job.filter->extensions.empty()) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, job.filter->name.c_str());
    for (const auto& ext : job.filter->extensions) {
      std::string pattern = "*." + ext;
      gtk_file_filter_add_pattern(f, pattern.c_str());
      // Case-insensitive on Linux too, as users expect of extensions.
      std::string upper = pattern;
      // Example: extension "csv" gives "*.csv" and also "*.CSV". An extension with no letters
      // upper-cases to the same pattern, so the second add is skipped.
      for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (upper != pattern) gtk_file_filter_add_pattern(f, upper.c_str());
    }
    gtk_file_chooser_add_filter(chooser, f);  // takes ownership
  }
  // Overwrite confirmation and the suggested name apply only to save dialogs. Open and folder
  // dialogs get a null suggested_name.
  if (job.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (job.suggested_name) gtk_file_chooser_set_current_name(chooser, job.suggested_name->c_str());
  }
  // Blocks until the user answers. Only ACCEPT yields a path, so cancelling or closing returns
  // nothing.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // The returned string is newly allocated and is freed after copying. It can be null, which
    // leaves the answer empty.
    if (char* path = gtk_file_chooser_get_filename(chooser)) {
      job.answer = std::filesystem::path(path);
      g_free(path);
    }
  }
  g_object_unref(dialog);
}

}  // namespace

std::optional<std::filesystem::path> GtkDialogs::run(GtkFileChooserAction action, const DialogFilter* filter,
                                                     const std::string* suggested_name) {
  DialogJob job{parent_, action, filter, suggested_name, std::nullopt};
  // The command waits on its own thread while the dialog runs on the loop's.
  run_on_main_thread([&] { run_on_gtk_thread(job); });
  return job.answer;
}

std::optional<std::filesystem::path> GtkDialogs::open_file(const DialogFilter& filter) {
  return run(GTK_FILE_CHOOSER_ACTION_OPEN, &filter, nullptr);
}

std::optional<std::filesystem::path> GtkDialogs::save_file(const std::string& suggested_name,
                                                           const DialogFilter& filter) {
  return run(GTK_FILE_CHOOSER_ACTION_SAVE, &filter, &suggested_name);
}

std::optional<std::filesystem::path> GtkDialogs::pick_folder() {
  // No filter is installed, so every folder is offered.
  return run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
}
