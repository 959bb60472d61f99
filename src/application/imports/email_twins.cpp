/*
 * Derives an e-mail comparison key and, for one import session, re-sorts the rows sharing a key.
 * The first row that writes that e-mail becomes or stays valid; later rows become its duplicates.
 * The session's valid and duplicate counters then move by the net change.
 */
#include "application/imports/email_twins.h"

#include <optional>
#include <vector>

#include "common/text_rules.h"

namespace imports {

std::string email_key(const std::string& email) {
  const size_t first = email.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = email.find_last_not_of(' ');
  return text::ascii_lower(std::string_view(email).substr(first, last - first + 1));
}

void reclassify_email_twins(Connection& c, const std::string& session_id, const std::string& key, int64_t now) {
  // An empty key means no e-mail, so such rows are never twins.
  if (key.empty()) return;
  struct Row {
    int64_t rowid = 0, number = 0;
    std::string status, resolution;
    std::optional<int64_t> duplicate_of;
  };
  std::vector<Row> rows;
  {
    // Preparing gave the key to the rows that may take part: ready, existing,
    // or duplicates for their e-mail (a duplicate of an earlier row's phone
    // stays one whatever happens).
    auto st = c.prepare(
        "SELECT rowid,row_number,status,resolution,duplicate_of_row_number FROM import_rows"
        " WHERE import_session_id=?1 AND email_key=?2 ORDER BY row_number");
    st.bind_all(session_id, key);
    while (st.step()) rows.push_back({st.i64(0), st.i64(1), st.text(2), st.text(3), st.opt_i64(4)});
  }
  auto to_duplicate = c.prepare(
      "UPDATE import_rows SET status='duplicate',error_code=?1,duplicate_of_row_number=?2,resolution='skip',"
      "updated_at=?3 WHERE rowid=?4");
  auto to_valid = c.prepare(
      "UPDATE import_rows SET status='valid',error_code=NULL,duplicate_of_row_number=NULL,resolution='create',"
      "updated_at=?1 WHERE rowid=?2");
  std::optional<int64_t> writer;  // the first row that writes the e-mail
  int64_t became_duplicate = 0, became_valid = 0;
  for (const Row& r : rows) {
    if (r.status == "existing") {
      // Only an existing row resolved as "update" writes the e-mail and so claims it; other
      // existing rows are skipped.
      if (!writer && r.resolution == "update") writer = r.number;
      continue;
    }
    if (writer) {
      // A duplicate already pointing at the writer is left alone. Every other later row is
      // rewritten to point at the writer, but only a valid row changes the counts.
      if (r.status == "duplicate" && r.duplicate_of == writer) continue;
      if (r.status == "valid") ++became_duplicate;
      to_duplicate.reset();
      to_duplicate.bind_all(std::string(kDuplicateEmailCode), *writer, now, r.rowid);
      to_duplicate.run();
    } else {
      // The first non-existing row claims the e-mail even if it was a duplicate, and is turned
      // valid.
      writer = r.number;
      if (r.status == "valid") continue;
      ++became_valid;
      to_valid.reset();
      to_valid.bind_all(now, r.rowid);
      to_valid.run();
    }
  }
  // Moves both counters by the net change: one row became valid and two became duplicates gives
  // valid_rows -1 and duplicate_rows +1. Equal numbers leave the session untouched.
  if (became_duplicate != became_valid)
    c.execute(
        "UPDATE import_sessions SET valid_rows=valid_rows+?1,duplicate_rows=duplicate_rows-?1,updated_at=?2"
        " WHERE id=?3",
        became_valid - became_duplicate, now, session_id);
}

}  // namespace imports
