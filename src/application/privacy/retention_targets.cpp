#include <vector>

#include "common/text_rules.h"
#include "application/core/batched_writes.h"
#include "application/privacy/retention.h"
#include "infrastructure/database/checkpoint_threshold.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFinishedJobs =
    "SELECT id FROM jobs WHERE workspace_id = 'local' AND status IN ('completed', 'failed', 'cancelled') "
    "AND completed_at < ?1";

constexpr const char* kMessageHasContent = "(body IS NOT NULL OR sender_identifier IS NOT NULL OR metadata_json <> '{}')";

// A stored relative attachment path as a plain relative path, or a failure
// when it could leave the resources directory. Repeated separators and "."
// components after the first are dropped.
Result<fs::path> plain_relative_path(const std::string& stored) {
  const AppError unsafe = AppError::validation("unsafe retained resource path");
  if (text::trim_unicode(stored).empty()) return unsafe;
  if (stored.front() == '/') return unsafe;
  fs::path out;
  bool first = true;
  size_t start = 0;
  while (start <= stored.size()) {
    size_t end = stored.find('/', start);
    if (end == std::string::npos) end = stored.size();
    std::string part = stored.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == "..") return unsafe;
    if (part == ".") {
      if (first) return unsafe;
      continue;
    }
    out /= part;
    first = false;
  }
  if (out.empty()) return unsafe;
  return out;
}

struct StagedFile {
  fs::path source;
  fs::path staged;
};

// Moves staged files back to their places, last first; failures are ignored.
void restore_staged(const std::vector<StagedFile>& moved) {
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(it->staged, ec))) continue;
    fs::create_directories(it->source.parent_path(), ec);
    fs::rename(it->staged, it->source, ec);
  }
}

Result<void> stage_attachments(const fs::path& resources, const fs::path& staging,
                               const std::vector<std::string>& paths, std::vector<StagedFile>& moved) {
  for (const auto& stored : paths) {
    auto rel = plain_relative_path(stored);
    if (!rel.ok()) return rel.error();
    fs::path source = resources / rel.value();
    fs::path staged = staging / rel.value();
    std::error_code ec;
    fs::file_status source_status = fs::symlink_status(source, ec);
    if (ec || !fs::exists(source_status)) continue;  // the file is gone already; its row is still deleted
    fs::create_directories(staged.parent_path(), ec);
    if (ec) return AppError::filesystem("cannot create the retention staging folder: " + ec.message());
    fs::rename(source, staged, ec);
    if (ec) return AppError::filesystem("cannot stage a retained attachment: " + ec.message());
    moved.push_back({source, staged});
  }
  return {};
}

}  // namespace

namespace retention {

Result<void> retain_job_history(AppState& state, const std::string& run_id, int64_t cutoff, bool dry_run) {
  auto count = PV_TRY(state.db.with([&](Connection& c) {
    return c.scalar(
        "SELECT count(*) FROM jobs j WHERE j.workspace_id = 'local' "
        "AND j.status IN ('completed', 'failed', 'cancelled') AND j.completed_at < ?1 "
        "AND (j.payload_json <> '{}' OR j.last_error_detail_safe IS NOT NULL "
        "OR EXISTS (SELECT 1 FROM job_attempts a WHERE a.job_id = j.id) "
        "OR EXISTS (SELECT 1 FROM job_checkpoints k WHERE k.job_id = j.id))",
        cutoff);
  }));
  if (dry_run) return complete_retention_run(state, run_id, {count, 0, 0, 0});
  return state.db.with([&](Connection& c) {
    BoundedWalPass wal(c);  // the run's one large commit leaves no large log behind
    Transaction tx(c, TxMode::Deferred);
    c.execute(std::string("DELETE FROM job_attempts WHERE job_id IN (") + kFinishedJobs + ")", cutoff);
    c.execute(std::string("DELETE FROM job_checkpoints WHERE job_id IN (") + kFinishedJobs + ")", cutoff);
    c.execute(
        "UPDATE jobs SET payload_json = '{}', last_error_detail_safe = NULL WHERE workspace_id = 'local' "
        "AND status IN ('completed', 'failed', 'cancelled') AND completed_at < ?1 "
        "AND (payload_json <> '{}' OR last_error_detail_safe IS NOT NULL)",
        cutoff);
    finish_retention_transaction(c, run_id, {count, 0, 0, count}, kJobHistory, false, state.now_ms());
    tx.commit();
  });
}

Result<void> retain_audit_history(AppState& state, const std::string& run_id, int64_t cutoff, bool dry_run) {
  auto count = PV_TRY(state.db.with([&](Connection& c) {
    return c.scalar("SELECT count(*) FROM audit_events WHERE workspace_id = 'local' AND occurred_at < ?1", cutoff);
  }));
  if (dry_run) return complete_retention_run(state, run_id, {count, 0, 0, 0});
  // A book's worth of history is deleted in steps, oldest first, each step
  // adding what it deleted to the run's count in the same commit. A run
  // stopped part way goes on from there when its job runs again: what the
  // earlier attempt deleted is counted once, as eligible and as processed.
  const int64_t before = PV_TRY(state.db.with([&](Connection& c) {
    return c.scalar("SELECT coalesce(processed_records, 0) FROM retention_runs WHERE id = ?1", run_id);
  }));
  int64_t deleted = before;
  const int64_t step_rows = bulk_step_rows();
  auto end = write_in_batches(state, [&](Connection& c) {
    const int64_t n = c.execute(
        "DELETE FROM audit_events WHERE rowid IN (SELECT rowid FROM audit_events WHERE workspace_id = 'local' "
        "AND occurred_at < ?1 ORDER BY occurred_at, id LIMIT ?2)",
        cutoff, step_rows);
    deleted += n;
    c.execute("UPDATE retention_runs SET processed_records = ?1 WHERE id = ?2", deleted, run_id);
    return n == step_rows;
  });
  if (!end.ok()) {
    // History deleted by the batches that committed cannot come back, and a
    // failed run writes no audit event: the run completes with what those
    // batches deleted (their count committed with them), so that the audit
    // accounts for every event that is gone. Should that fail too, the run is
    // marked failed as any other.
    (void)state.db.with([&](Connection& c) {
      Transaction tx(c, TxMode::Deferred);
      const int64_t committed = c.scalar("SELECT processed_records FROM retention_runs WHERE id = ?1", run_id);
      if (committed == 0) return;
      finish_retention_transaction(c, run_id, {count + before, 0, 0, committed}, kAuditHistory, false,
                                   state.now_ms());
      tx.commit();
    });
    return end.error();
  }
  if (end.value() == BatchedEnd::Stopped) return retention_stopped();
  return state.db.with([&](Connection& c) {
    Transaction tx(c, TxMode::Deferred);
    finish_retention_transaction(c, run_id, {count + before, 0, 0, deleted}, kAuditHistory, false, state.now_ms());
    tx.commit();
  });
}

Result<void> retain_message_content(AppState& state, const std::string& run_id, int64_t cutoff, bool dry_run) {
  struct Counted {
    RetentionCounters counters;
    std::vector<std::string> paths;
    fs::path db_path;
  };
  auto counted = PV_TRY(state.db.with([&](Connection& c) {
    Counted out;
    out.counters.eligible_records = c.scalar(
        std::string("SELECT count(*) FROM messages WHERE occurred_at < ?1 AND ") + kMessageHasContent, cutoff);
    Statement totals = c.prepare(
        "SELECT count(*), coalesce(sum(a.byte_size), 0) FROM message_attachments a "
        "JOIN messages m ON m.id = a.message_id WHERE m.occurred_at < ?1");
    totals.bind_all(cutoff);
    if (totals.step()) {
      out.counters.eligible_attachments = totals.i64(0);
      out.counters.eligible_bytes = totals.i64(1);
    }
    if (!dry_run) {
      Statement paths = c.prepare(
          "SELECT a.safe_relative_path FROM message_attachments a JOIN messages m ON m.id = a.message_id "
          "WHERE m.occurred_at < ?1 ORDER BY a.id");
      paths.bind_all(cutoff);
      while (paths.step()) out.paths.push_back(paths.text(0));
    }
    out.db_path = database_path(c);
    return out;
  }));
  if (dry_run) return complete_retention_run(state, run_id, counted.counters);

  fs::path resources = resources_dir(counted.db_path);
  fs::path staging = staging_dir(resources, run_id);
  std::vector<StagedFile> moved;
  auto staged = stage_attachments(resources, staging, counted.paths, moved);
  if (!staged.ok()) {
    restore_staged(moved);
    return staged.error();
  }

  auto changed = state.db.with([&](Connection& c) {
    BoundedWalPass wal(c);  // the run's one large commit leaves no large log behind
    Transaction tx(c, TxMode::Deferred);
    int64_t now = state.now_ms();
    c.execute("DELETE FROM message_attachments WHERE message_id IN (SELECT id FROM messages WHERE occurred_at < ?1)",
              cutoff);
    c.execute("DELETE FROM message_reactions WHERE message_id IN (SELECT id FROM messages WHERE occurred_at < ?1)",
              cutoff);
    int64_t cleared = c.execute(
        std::string("UPDATE messages SET body = NULL, sender_identifier = NULL, metadata_json = '{}', "
                    "updated_at = ?2 WHERE occurred_at < ?1 AND ") +
            kMessageHasContent,
        cutoff, now);
    RetentionCounters counters = counted.counters;
    counters.processed_records = cleared;
    finish_retention_transaction(c, run_id, counters, kMessageContent, false, now);
    tx.commit();
  });
  if (!changed.ok()) {
    restore_staged(moved);
    return changed.error();
  }
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  return {};
}

}  // namespace retention
