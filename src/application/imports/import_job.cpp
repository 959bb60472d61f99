// Starting an import and the "contact_import" job that writes its rows in batches.
#include "application/core/disk_space.h"
#include "application/imports/import_service.h"
#include "application/imports/row_writer.h"
#include "application/jobs/job_rows.h"

namespace imports {

namespace {

// The one predicate of the rows an import writes, for start and for every batch.
constexpr const char* kSelected =
    "((status IN ('valid','invalid') AND resolution='create') OR (status='existing' AND resolution='update'))";

constexpr const char* kProgressKey = "jobs.progress.importing";

struct BatchRow {
  std::string id;
  int64_t number = 0;
  std::optional<std::string> normalized;
  std::string status;
  std::optional<std::string> existing_contact_id;
};

void set_session_status(Connection& c, const std::string& session_id, const char* status, int64_t now) {
  c.execute("UPDATE import_sessions SET status=?1,updated_at=?2 WHERE id=?3", std::string(status), now, session_id);
}

void refresh_session_counts(Connection& c, const std::string& session_id, int64_t now) {
  c.execute(
      "UPDATE import_sessions SET status='completed',"
      "imported_rows=(SELECT count(*) FROM import_rows WHERE import_session_id=?1 AND status='imported'),"
      "skipped_rows=(SELECT count(*) FROM import_rows WHERE import_session_id=?1 AND resolution='skip'),"
      "failed_rows=(SELECT count(*) FROM import_rows WHERE import_session_id=?1 AND status='failed'),"
      "completed_at=?2,updated_at=?2 WHERE id=?1",
      session_id, now);
}

}  // namespace

Result<ojson> ImportService::start(const StartImportInput& in) {
  if (!is_valid_import_id(in.session_id)) return AppError::validation("invalid identifier");
  if (!in.confirmed) return AppError::validation("starting an import requires confirmation");
  int64_t now = state_.now_ms();
  return ring_on_success(state_.job_wake, state_.db.with([&](Connection& c) {
    Transaction tx(c);
    auto status =
        c.scalar_text("SELECT status FROM import_sessions WHERE id=?1 AND workspace_id='local'", in.session_id);
    if (!status) fail(AppError::not_found());
    if (*status != "ready") fail(AppError::conflict("the import is not ready to start"));
    if (in.include_missing_required)
      c.execute(
          "UPDATE import_rows SET resolution='create' WHERE import_session_id=?1 AND status='invalid' "
          "AND error_code='PHONE_REQUIRED' AND normalized_json IS NOT NULL",
          in.session_id);
    int64_t count = c.scalar(
        std::string("SELECT count(*) FROM import_rows WHERE import_session_id=?1 AND ") + kSelected, in.session_id);
    if (count == 0) fail(AppError::conflict("the import has no rows selected for writing"));
    jobs::NewJob job;
    job.job_type = jobs::kContactImport;
    job.payload_json = nlohmann::json{{"sessionId", in.session_id}}.dump();
    job.priority = 20;
    job.max_attempts = 3;
    job.progress_total = count;
    std::string job_id = jobs::enqueue(c, state_.jobs, job, now);
    c.execute("UPDATE import_sessions SET status='queued',job_id=?1,started_at=?2,updated_at=?2 WHERE id=?3", job_id,
              now, in.session_id);
    insert_audit(c, "contact_import.queued", "import_session", in.session_id, now, {{"queuedRows", count}});
    tx.commit();
    return ojson{{"sessionId", in.session_id}, {"jobId", job_id}, {"queuedRows", count}};
  }));
}

jobs::JobOutcome ImportService::execute_job(const std::string& job_id, const std::string& payload_json) {
  nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, false);
  if (payload.is_discarded() || !payload.is_object() || !payload.contains("sessionId") ||
      !payload["sessionId"].is_string())
    return jobs::JobOutcome::failed(false, "INVALID_JOB_PAYLOAD", "The stored import payload is invalid.");
  std::string session_id = payload["sessionId"].get<std::string>();
  if (!is_valid_import_id(session_id))
    return jobs::JobOutcome::failed(false, "INVALID_JOB_PAYLOAD", "The stored import session is invalid.");
  auto run = execute_import_batches(job_id, session_id);
  if (!run.ok()) {
    // A full disk is said as such, with the disk and the room a batch needs:
    // the user can free space and retry the job.
    if (disk_space::is_no_space(run.error()))
      return jobs::JobOutcome::failed(false, "DATABASE_FULL",
                                      disk_space::place_in_app_folders(run.error(), state_.paths).detail);
    if (run.error().kind == ErrorKind::Database)
      return jobs::JobOutcome::failed(true, "DATABASE_ERROR", "The import could not commit its next batch.");
    return jobs::JobOutcome::failed(false, "IMPORT_FAILED", "The import could not safely process its staged rows.");
  }
  switch (run.value()) {
    case RunEnd::Completed:
      // Contacts changed: let contact sync publish them (its failure is its own).
      state_.events.contacts_changed(state_);
      return jobs::JobOutcome::completed();
    case RunEnd::Paused:
      return jobs::JobOutcome::paused();
    case RunEnd::Cancelled:
      return jobs::JobOutcome::cancelled();
  }
  return jobs::JobOutcome::completed();
}

Result<ImportService::RunEnd> ImportService::execute_import_batches(const std::string& job_id,
                                                                    const std::string& session_id) {
  // The log keeps the usual automatic checkpoint: a bounded pass copied 64 MB
  // back inside one batch's commit, which at a million contacts held the
  // writer (and every save waiting for it) for up to 2.5 s; at the usual
  // threshold the longest hold was 0.2 s and the run took less time, not more.
  PV_TRY_VOID(state_.db.with([&](Connection& c) {
    c.execute(
        "UPDATE import_sessions SET status='importing',updated_at=?1 WHERE id=?2 AND status IN "
        "('queued','importing')",
        state_.now_ms(), session_id);
  }));
  auto write_batches = [&]() -> Result<RunEnd> {
    // Rows the session had imported / failed before this batch: counted once per
    // run and then carried, so each batch costs the same however far the run is.
    std::optional<std::pair<int64_t, int64_t>> before;
    for (;;) {
      auto step = state_.db.with([&](Connection& c) -> std::optional<RunEnd> {
        auto flags = jobs::read_control_flags(c, job_id);
        if (flags.cancel_requested) {
          set_session_status(c, session_id, "cancelled", state_.now_ms());
          return RunEnd::Cancelled;
        }
        if (flags.pause_requested) {
          set_session_status(c, session_id, "paused", state_.now_ms());
          return RunEnd::Paused;
        }
        int64_t resume = jobs::max_checkpoint_sequence(c, job_id);
        std::vector<BatchRow> rows;
        {
          static const std::string kBatchSql =
              std::string("SELECT id,row_number,normalized_json,status,existing_contact_id FROM import_rows "
                          "WHERE import_session_id=?1 AND row_number>?2 AND ") +
              kSelected + " ORDER BY row_number LIMIT ?3";
          auto st = c.cached(kBatchSql);
          st.bind_all(session_id, resume, kImportBatchSize);
          while (st.step()) rows.push_back({st.text(0), st.i64(1), st.opt_text(2), st.text(3), st.opt_text(4)});
        }
        if (rows.empty()) {
          int64_t now = state_.now_ms();
          Transaction tx(c);
          refresh_session_counts(c, session_id, now);
          insert_audit(c, "contact_import.completed", "import_session", session_id, now, nlohmann::json::object());
          tx.commit();
          return RunEnd::Completed;
        }

        int64_t now = state_.now_ms();  // stamps every write of this batch
        Transaction tx(c);
        StatementCache statements(c);
        DeferredSearchIndex search(c);
        auto set_row = [&](const BatchRow& r, const char* status, std::optional<std::string> code,
                           std::optional<std::string> contact) {
          statements.execute(
              "UPDATE import_rows SET status=?1,error_code=?2,imported_contact_id=coalesce(?3,imported_contact_id),"
              "updated_at=?4 WHERE id=?5",
              std::string(status), code, contact, now, r.id);
        };
        if (!before)
          before = {
              c.scalar("SELECT count(*) FROM import_rows WHERE import_session_id=?1 AND status='imported'", session_id),
              c.scalar("SELECT count(*) FROM import_rows WHERE import_session_id=?1 AND status='failed'", session_id)};
        int64_t batch_imported = 0, batch_failed = 0;
        int64_t last = resume;
        for (const auto& r : rows) {
          last = r.number;
          auto parsed = r.normalized ? parse_normalized_row(*r.normalized)
                                     : Result<NormalizedImportRow>(AppError::internal("no normalized record"));
          if (!parsed.ok()) {
            set_row(r, "failed", std::string("INVALID_STAGED_ROW"), std::nullopt);
            ++batch_failed;
            continue;
          }
          statements.execute("SAVEPOINT import_row");
          auto written = guarded(c, [&](Connection& conn) {
            (void)conn;
            return write_import_row(statements, search, parsed.value(), r.status, r.existing_contact_id, session_id,
                                    now);
          });
          if (written.ok()) {
            statements.execute("RELEASE import_row");
            search.keep_row();
            set_row(r, "imported", std::nullopt, written.value());
            ++batch_imported;
          } else {
            // Only this row's writes are undone; the reason is not kept on the row.
            statements.execute("ROLLBACK TO import_row");
            statements.execute("RELEASE import_row");
            search.drop_row();
            set_row(r, "failed", std::string("ROW_WRITE_FAILED"), std::nullopt);
            ++batch_failed;
          }
        }
        int64_t imported = before->first + batch_imported;
        int64_t failed = before->second + batch_failed;
        jobs::put_checkpoint(c, job_id, last,
                             nlohmann::ordered_json{{"failed", failed}, {"imported", imported}, {"lastRow", last}}.dump(),
                             now);
        jobs::record_progress_in_tx(c, job_id, now, imported + failed, kProgressKey);
        // processed_rows counts what the job has handled so far (written or failed).
        c.execute(
            "UPDATE import_sessions SET imported_rows=?1,failed_rows=?2,processed_rows=?3,updated_at=?4 WHERE id=?5",
            imported, failed, imported + failed, now, session_id);
        // Last before the commit: nothing after it makes the full-text module
        // flush, so each index gains one segment per batch.
        search.write();
        tx.commit();
        before = {imported, failed};
        return std::nullopt;
      });
      if (!step.ok()) return step.error();
      if (step.value()) return *step.value();
      // Commands asking for the connection get it between two batches.
      state_.db.let_waiters_in();
    }
  };
  return write_batches();
}

}  // namespace imports
