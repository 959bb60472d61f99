#include "app/startup.h"

#include "app/legacy_attachments.h"

#include <cstdlib>

#include "app/messaging_setup.h"
#include "application/background/queue_worker.h"
#include "application/core/disk_space.h"
#include "application/data_portability/data_portability_service.h"
#include "application/data_portability/restore_files.h"
#include "modules/module_registry.h"
#include "application/recovery/recovery_service.h"
#include "common/atomic_file.h"
#include "infrastructure/database/open_database.h"
#include "infrastructure/platform_preferences/xdg_platform_preference_service.h"
#include "infrastructure/secure_storage/libsecret_secret_store.h"
#include "infrastructure/secure_storage/memory_secret_store.h"

namespace {
std::filesystem::path env_dir(const char* var, const std::filesystem::path& fallback) {
  const char* v = std::getenv(var);
  if (v && *v && std::filesystem::path(v).is_absolute()) return v;
  return fallback;
}
}  // namespace

ResolvedDirs resolve_dirs() {
  const char* home_env = std::getenv("HOME");
  std::filesystem::path home = (home_env && *home_env) ? home_env : "/tmp";
  ResolvedDirs d;
  d.app.home_dir = home;
  d.app.data_dir = env_dir("XDG_DATA_HOME", home / ".local" / "share") / "com.tolvane.parlivo";
  d.app.cache_dir = env_dir("XDG_CACHE_HOME", home / ".cache") / "com.tolvane.parlivo";
  // The sync folder follows the XDG data directory; the system's temporary
  // directory stands in only when neither XDG_DATA_HOME nor HOME is set.
  const char* xdg_data = std::getenv("XDG_DATA_HOME");
  std::filesystem::path data_home;
  if (xdg_data && *xdg_data && std::filesystem::path(xdg_data).is_absolute())
    data_home = xdg_data;
  else if (home_env)
    data_home = std::filesystem::path(home_env) / ".local" / "share";
  else
    data_home = std::filesystem::temp_directory_path();
  d.app.sync_root = data_home / "Tolvane" / "ContactSync" / "v1";
  d.app.application_dirs.push_back(data_home / "applications");
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = (data_dirs && *data_dirs) ? data_dirs : "/usr/local/share:/usr/share";
  for (size_t start = 0; start <= dirs.size();) {
    size_t colon = dirs.find(':', start);
    std::string one = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!one.empty() && std::filesystem::path(one).is_absolute())
      d.app.application_dirs.push_back(std::filesystem::path(one) / "applications");
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  d.autostart_dir = env_dir("XDG_CONFIG_HOME", home / ".config") / "autostart";
  return d;
}

namespace {

// A start that fails while the data folder's disk has no room for the
// database's writes fails because of it, whatever SQLite called the failure
// (a write-ahead index that cannot grow reads as an I/O error): the message
// says that the disk is full rather than "database operation failed".
AppError said_as_full_disk(AppError e, const AppPaths& paths) {
  if (names_full_disk(e)) return e;
  const bool storage_kind = e.kind == ErrorKind::Database || e.kind == ErrorKind::DatabaseFull ||
                            e.kind == ErrorKind::Filesystem || e.kind == ErrorKind::Migration;
  const auto room = disk_space::free_bytes(paths.data_dir);
  if (storage_kind && room && *room < disk_space::kDatabaseWriteBytes)
    return disk_full_error(DiskPlace::DataFolder, disk_space::kDatabaseWriteBytes);
  return disk_space::place_in_app_folders(std::move(e), paths);
}

Result<CoreRuntime> start_core_in(const ResolvedDirs& dirs, const StartOptions& opts);

}  // namespace

Result<CoreRuntime> start_core(const StartOptions& opts) {
  const ResolvedDirs dirs = resolve_dirs();
  auto started = start_core_in(dirs, opts);
  if (!started.ok()) return said_as_full_disk(started.error(), dirs.app);
  return started;
}

namespace {

Result<CoreRuntime> start_core_in(const ResolvedDirs& dirs, const StartOptions& opts) {
  std::shared_ptr<const Clock> clock = opts.clock ? opts.clock : std::make_shared<SystemClock>();
  std::error_code ec;
  std::filesystem::create_directories(dirs.app.data_dir, ec);
  if (ec) return AppError::filesystem(ec.message());
  PV_TRY_VOID(migrate_legacy_attachment_root(dirs.app.data_dir));
  // A restore stopped inside its exchange of files is undone (or finished)
  // before the database is opened: otherwise a missing database file would
  // be created anew, empty.
  PV_TRY_VOID(portability::recover_interrupted_exchange(dirs.app.data_dir / "parlivo.db"));
  OpenedDatabase opened = PV_TRY(open_checked_database((dirs.app.data_dir / "parlivo.db").string(), clock->now_ms()));
  std::shared_ptr<SecureSecretStore> secrets;
  if (opts.memory_secrets)
    secrets = std::make_shared<MemorySecretStore>();
  else
    secrets = std::make_shared<LibsecretSecretStore>();
  auto platform = std::make_shared<XdgPlatformPreferenceService>(dirs.autostart_dir, opts.exec_path, opts.notify);
  CoreRuntime rt;
  rt.state = std::make_unique<AppState>(std::move(opened.connection), clock, secrets, platform, dirs.app);
  install_modules(*rt.state);
  PV_TRY_VOID(install_messaging(*rt.state));
  // With the app lock enabled the application starts locked.
  rt.state->security.session = PV_TRY(SecuritySession::load(rt.state->db, *secrets, clock->now_ms()));
  // What runs stopped by a kill left on disk goes first: their jobs still read
  // 'running' until the recovery below moves them on.
  DataPortabilityService::complete_interrupted_backups(*rt.state);
  DataPortabilityService::remove_interrupted_work_files(*rt.state);
  // And what exports and templates written by commands left beside the user's files.
  remove_abandoned_temporaries(dirs.app.unfinished_writes_dir());
  // The open just checked the whole file; recovery takes that result instead of
  // reading a large file twice more.
  PV_TRY(recovery::RecoveryService::run_startup(*rt.state, opened.health));
  DataPortabilityService::cleanup_at_startup(*rt.state);
  rt.worker = std::make_unique<QueueWorkerControl>();
  rt.worker->start(*rt.state);
  rt.commands = std::make_unique<CommandExecutor>();
  return rt;
}

}  // namespace

CoreRuntime::CoreRuntime() = default;
CoreRuntime::CoreRuntime(CoreRuntime&&) noexcept = default;
CoreRuntime& CoreRuntime::operator=(CoreRuntime&&) noexcept = default;
CoreRuntime::~CoreRuntime() {
  // Commands may still reach the worker (pause, cancel): they finish first.
  if (state) state->stopping = true;
  if (commands) commands->shutdown();
  if (worker) worker->shutdown();
  // Statistics for what this session queried, as SQLite advises before closing.
  if (state) (void)state->db.with([](Connection& c) { c.exec("PRAGMA main.optimize"); });
}
