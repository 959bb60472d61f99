#pragma once
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/scripted_dialogs.h"
#include "common/strict_json.h"

// The dialogs of parlivo-web. Answers queued by a test come first. Without
// them, in browser mode, a save lands in the user's download directory under
// the suggested name (numbered when taken) and a folder choice is that
// directory; an open dialog waits for the page to send a file, which is kept in
// the cache directory and handed on as the chosen path. Outside browser mode an
// empty queue answers every dialog as cancelled.
class BridgeDialogs final : public DialogPort {
 public:
  struct Paths {
    std::filesystem::path downloads;  // where saves land
    std::filesystem::path uploads;    // where files sent by the page are kept
  };
  // Without paths: no browser mode.
  explicit BridgeDialogs(std::optional<Paths> browser_paths = std::nullopt);

  ScriptedDialogs& scripted() { return scripted_; }
  bool browser_mode() const { return browser_.has_value(); }

  std::optional<std::filesystem::path> open_file(const DialogFilter& filter) override;
  std::optional<std::filesystem::path> save_file(const std::string& suggested_name, const DialogFilter& filter) override;
  std::optional<std::filesystem::path> pick_folder() override;

  // The paths saves of this thread were given while the scope lives: the
  // bridge tells the page where a command's file landed.
  class SavedScope {
   public:
    SavedScope();
    ~SavedScope();
    const std::vector<std::filesystem::path>& paths() const { return paths_; }

   private:
    std::vector<std::filesystem::path> paths_;
    std::vector<std::filesystem::path>* previous_;
  };

  // The oldest open dialog the page has not been shown yet: {id, filterName,
  // extensions}; null when none waits.
  ojson next_request();
  // The page's answer: a file's name and bytes, or a cancel. False when no
  // dialog has this id.
  bool answer_with_file(const std::string& id, const std::string& file_name, const std::string& bytes,
                        std::string* error);
  bool cancel(const std::string& id);
  // Cancels every waiting dialog (the server is stopping).
  void shutdown();

 private:
  struct Pending {
    std::string id;
    DialogFilter filter;
    bool shown = false;
    bool answered = false;
    std::optional<std::filesystem::path> answer;
  };
  ScriptedDialogs scripted_;
  std::optional<Paths> browser_;
  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<Pending>> pending_;
  std::deque<std::string> order_;
  bool stopping_ = false;
};

// The file name a save or an upload is stored under: the last path element,
// without separators or control characters; "file" when nothing is left. A
// name over 255 bytes (what a file system takes) is shortened before its
// extension, between two characters.
std::string safe_file_name(const std::string& name);
// `dir/name`, or `dir/stem (n).ext` with the first n that is free (the stem
// shortened where the number would not fit otherwise).
std::filesystem::path free_path(const std::filesystem::path& dir, const std::string& name);
// The user's download directory: XDG_DOWNLOAD_DIR, the XDG user-dirs file,
// else ~/Downloads.
std::filesystem::path user_download_dir();
