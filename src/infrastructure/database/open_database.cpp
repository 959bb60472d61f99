#include "infrastructure/database/open_database.h"

#include <filesystem>
#include <future>
#include <system_error>

#include "infrastructure/database/checkpoint_threshold.h"
#include "infrastructure/database/database.h"
#include "infrastructure/database/foreign_database.h"
#include "infrastructure/database/fts_check.h"
#include "infrastructure/database/scoped_cache_size.h"

namespace {

const char* kDefaultPreferencesJson =
    R"({"locale":"en","theme":"system","currency":"MYR","notifications":false,)"
    R"("unknownConsentPolicy":"exclude","dateFormat":"system","attachmentDownloadPolicy":"manual",)"
    R"("launchAtStartup":false,"closeBehavior":"tray"})";

void configure(Connection& c) {
  c.exec("PRAGMA main.foreign_keys = ON");
  c.exec("PRAGMA main.busy_timeout = 5000");
  c.exec("PRAGMA main.synchronous = NORMAL");
  c.exec("PRAGMA main.journal_mode = WAL");
  c.exec("PRAGMA main.wal_autocheckpoint = 1000");
  // A checkpoint lets the next commit start the log over but leaves the file
  // at its largest size: after one large commit (a retention run, a restore)
  // the -wal file is cut back to the bound of long passes instead.
  c.exec("PRAGMA main.journal_size_limit = " + std::to_string(kWalBoundBytes));
  // A 64 MiB page cache keeps the contact list and its search index in memory
  // for books of 100,000 contacts (SQLite's default is 2 MiB).
  c.exec("PRAGMA main.cache_size = -" + std::to_string(kLiveCacheKib));
}

void seed_pipeline(Connection& c, int64_t now) {
  std::string pipeline_id = "default-pipeline";
  if (auto first = c.scalar_text(
          "SELECT id FROM pipelines WHERE workspace_id = 'local' AND archived_at IS NULL "
          "ORDER BY is_default DESC, created_at, id LIMIT 1")) {
    pipeline_id = *first;
  }
  if (pipeline_id == "default-pipeline") {
    c.execute(
        "INSERT OR IGNORE INTO pipelines(id, workspace_id, name, is_default, created_at, updated_at) "
        "VALUES ('default-pipeline', 'local', 'Sales pipeline', 1, ?1, ?1)",
        now);
  }
  int64_t stages = c.scalar(
      "SELECT count(*) FROM pipeline_stages WHERE pipeline_id = ?1 AND archived_at IS NULL", pipeline_id);
  if (stages >= 1) return;
  struct Stage {
    const char* key;
    const char* name;
    const char* color;
    int order;
    int probability;
  };
  static const Stage kStages[] = {
      {"default-stage-new", "New lead", "green", 0, 10},
      {"default-stage-contacted", "Contacted", "blue", 1, 25},
      {"default-stage-interested", "Interested", "purple", 2, 45},
      {"default-stage-quotation", "Quotation", "orange", 3, 65},
      {"default-stage-negotiating", "Negotiating", "amber", 4, 80},
      {"default-stage-won", "Won", "green", 5, 100},
  };
  auto st = c.prepare(
      "INSERT OR IGNORE INTO pipeline_stages(id, pipeline_id, name, color, sort_order, probability, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  for (const Stage& s : kStages) {
    st.reset();
    st.bind_all(pipeline_id + "-" + s.key, pipeline_id, s.name, s.color, s.order, s.probability, now);
    st.run();
  }
}

void seed_profiles(Connection& c, int64_t now) {
  if (!c.table_exists("workspace_profile_context")) return;
  if (c.scalar("SELECT count(*) FROM local_profiles WHERE workspace_id = 'local'") == 0) {
    c.execute(
        "INSERT INTO local_profiles(id, workspace_id, display_name, role, is_active, created_at, updated_at, "
        "archived_at) VALUES ('default-owner-profile', 'local', 'Owner', 'owner', 1, ?1, ?1, NULL)",
        now);
  }
  c.execute(
      "INSERT OR IGNORE INTO workspace_profile_context(workspace_id, active_profile_id, updated_at) "
      "SELECT 'local', id, ?1 FROM local_profiles WHERE workspace_id = 'local' AND is_active = 1 "
      "AND archived_at IS NULL ORDER BY CASE WHEN role = 'owner' THEN 0 ELSE 1 END, created_at, id LIMIT 1",
      now);
}

}  // namespace

nlohmann::ordered_json to_json(const DatabaseHealth& h) {
  nlohmann::ordered_json j;
  j["status"] = h.status;
  j["schemaVersion"] = h.schema_version;
  j["integrity"] = h.integrity;
  j["foreignKeyViolations"] = h.foreign_key_violations;
  return j;
}

Result<void> migrate_with(Connection& c, const std::vector<Migration>& list, int64_t now_ms) {
  return guarded(c, [&](Connection& conn) -> Result<void> {
    conn.exec(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
        "applied_at INTEGER NOT NULL)");
    for (const Migration& m : list) {
      if (conn.scalar("SELECT EXISTS(SELECT 1 FROM schema_migrations WHERE version = ?1)", m.version)) continue;
      Transaction tx(conn, TxMode::Deferred);
      try {
        conn.exec(m.sql);
      } catch (const DbError& e) {
        return AppError::migration("version " + std::to_string(m.version) + ": " + e.what());
      }
      conn.execute("INSERT INTO schema_migrations(version, name, applied_at) VALUES (?1, ?2, ?3)", m.version,
                   m.name, now_ms);
      tx.commit();
    }
    return {};
  });
}

Result<void> migrate(Connection& c, int64_t now_ms) { return migrate_with(c, migration_list(), now_ms); }

Result<void> ensure_default_privacy_settings(Connection& c, int64_t now_ms) {
  return guarded(c, [&](Connection& conn) {
    if (!conn.table_exists("privacy_settings")) return;
    conn.execute(
        "INSERT OR IGNORE INTO privacy_settings(workspace_id, app_lock_enabled, auto_lock_minutes, "
        "lock_on_minimize, updated_at) VALUES ('local', 0, 15, 1, ?1)",
        now_ms);
    for (const char* target : {"message_content", "audit_history", "job_history"}) {
      conn.execute(
          "INSERT OR IGNORE INTO retention_policies(workspace_id, target, retention_days, is_enabled, "
          "updated_at) VALUES ('local', ?1, 365, 0, ?2)",
          target, now_ms);
    }
  });
}

Result<void> seed_database(Connection& c, int64_t now) {
  return guarded(c, [&](Connection& conn) {
    conn.execute(
        "INSERT OR IGNORE INTO workspaces(id, name, created_at, updated_at) VALUES ('local', 'My workspace', "
        "?1, ?1)",
        now);
    conn.execute(
        "INSERT OR IGNORE INTO app_settings(workspace_id, key, value_json, updated_at) VALUES ('local', "
        "'preferences', ?1, ?2)",
        kDefaultPreferencesJson, now);
    conn.execute(
        "INSERT OR IGNORE INTO consent_settings(workspace_id, unknown_consent_policy, opt_out_keywords_json, "
        "updated_at) VALUES ('local', 'exclude', '[]', ?1)",
        now);
    if (conn.column_exists("lead_sources", "updated_at")) {
      conn.execute(
          "INSERT OR IGNORE INTO lead_sources(id, workspace_id, name, source_key, is_builtin, created_at, "
          "updated_at) VALUES ('source-manual', 'local', 'Manual entry', 'manual', 1, ?1, ?1), "
          "('source-import', 'local', 'Contact import', 'import', 1, ?1, ?1)",
          now);
    }
    seed_pipeline(conn, now);
    seed_profiles(conn, now);
  });
}

Result<DatabaseHealth> health_check(Connection& c, bool full_text) {
  return guarded(c, [&](Connection& conn) {
    DatabaseHealth h;
    h.schema_version = conn.scalar("SELECT coalesce(max(version), 0) FROM schema_migrations");
    // The checks read every page once: through the large page cache they only
    // pay for filling it (about half as slow again on a big file), so they run
    // with SQLite's default cache and the connection's own size is put back.
    ScopedCacheSize default_cache(conn, kCheckCacheKib);
    // On a file outside a transaction the foreign-key check and the check of
    // the full-text indexes read through connections of their own at the same
    // time: on a large book each check takes seconds, and the caller holds the
    // connection lock meanwhile.
    const std::string file = conn.scalar_text("SELECT file FROM pragma_database_list WHERE name = 'main'").value_or("");
    const bool apart = !file.empty() && sqlite3_get_autocommit(conn.raw()) != 0;
    auto on_own_connection = [file](auto check) {
      return std::async(std::launch::async, [file, check] {
        Connection other = open_foreign_database(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI);
        other.exec("PRAGMA busy_timeout = 5000");
        return check(other);
      });
    };
    auto count_violations = [](Connection& k) { return k.scalar("SELECT count(*) FROM pragma_foreign_key_check"); };
    std::future<int64_t> foreign_keys;
    std::future<std::optional<std::string>> full_text_check;
    if (apart) {
      foreign_keys = on_own_connection(count_violations);
      if (full_text) full_text_check = on_own_connection(damaged_full_text_index);
    }
    h.integrity = conn.scalar_text("PRAGMA quick_check").value_or("");
    h.foreign_key_violations = apart ? foreign_keys.get() : count_violations(conn);
    std::optional<std::string> damaged;
    if (full_text) damaged = apart ? full_text_check.get() : damaged_full_text_index(conn);
    // The b-tree checks cannot see inside a full-text index: its own check
    // speaks for it when they found nothing.
    if (damaged && h.integrity == "ok") h.integrity = "full-text index " + *damaged + " is damaged";
    h.status = (h.integrity == "ok" && h.foreign_key_violations == 0) ? "healthy" : "attention_required";
    return h;
  });
}

Result<void> optimize_database(Connection& c, bool after_large_change) {
  return guarded(c, [&](Connection& conn) {
    conn.exec("PRAGMA main.analysis_limit = 400");
    // PRAGMA optimize re-analyses a table only when this connection's planner has
    // used it (or, in newer SQLite, with the 0x10000 bit, any table) and its
    // statistics are missing or far behind its size. A file that was never
    // analysed, and a file just changed in bulk, are analysed outright.
    if (after_large_change || !conn.table_exists("sqlite_stat1"))
      conn.exec("ANALYZE main");
    else
      conn.exec("PRAGMA main.optimize(0x10002)");
  });
}

Result<Connection> open_database(const std::string& path, int64_t now_ms) {
  OpenedDatabase opened = PV_TRY(open_checked_database(path, now_ms));
  return std::move(opened.connection);
}

Result<Connection> open_prepared_database(const std::string& path, int64_t now_ms) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    if (ec) return AppError::filesystem(ec.message());
  }
  Connection conn;
  try {
    conn = Connection::open(path);
    configure(conn);
  } catch (const DbError& e) {
    return to_app_error(e);
  }
  PV_TRY_VOID(migrate(conn, now_ms));
  PV_TRY_VOID(seed_database(conn, now_ms));
  PV_TRY_VOID(ensure_default_privacy_settings(conn, now_ms));
  return conn;
}

Result<OpenedDatabase> open_checked_database(const std::string& path, int64_t now_ms, const DatabaseHealth* checked) {
  Connection conn = PV_TRY(open_prepared_database(path, now_ms));
  DatabaseHealth h;
  if (checked)
    h = *checked;
  else
    h = PV_TRY(health_check(conn));
  if (h.status != "healthy") return AppError::integrity(kIntegrityFailedDetail);
  PV_TRY_VOID(optimize_database(conn));
  return OpenedDatabase{std::move(conn), std::move(h)};
}
