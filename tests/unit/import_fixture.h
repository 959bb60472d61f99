#pragma once
// Helpers for the contact import tests: files staged through the open dialog,
// pasted text, and prepared sessions.
#include <fstream>
#include <string>

#include "fakes/test_app.h"

namespace import_test {

inline std::string detail_of(const ojson& err) {
  return err["detailSafe"].is_string() ? err["detailSafe"].get<std::string>() : "";
}

inline std::filesystem::path write_file(TestApp& app, const std::string& name, const std::string& bytes) {
  auto p = app.dir.path() / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

// Stages a file as if the user picked it in the open dialog.
inline CommandOutcome stage_file(TestApp& app, const std::filesystem::path& p) {
  app.dialogs.push(p);
  return app.call("stage_contact_import_file", ojson::object());
}

inline CommandOutcome stage_text(TestApp& app, const std::string& content, const ojson& label = nullptr) {
  return app.call("stage_contact_import_paste", ojson{{"input", {{"content", content}, {"label", label}}}});
}

inline std::string staged_id(TestApp& app, const std::string& content) {
  auto out = stage_text(app, content);
  EXPECT_TRUE(out.is_ok()) << out.value.dump() << out.text;
  return out.value["session"]["id"];
}

inline ojson prepare(TestApp& app, const std::string& session, const ojson& mapping,
                     const std::string& policy = "skip") {
  return app.ok("prepare_contact_import",
                {{"input", {{"sessionId", session}, {"mapping", mapping}, {"existingPolicy", policy}}}});
}

inline ojson rows_of(TestApp& app, const std::string& session, const ojson& status = nullptr) {
  return app.ok("preview_contact_import",
                {{"query", {{"sessionId", session}, {"status", status}, {"page", 1}, {"pageSize", 100}}}})["rows"];
}

}  // namespace import_test
