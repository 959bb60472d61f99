#pragma once
#include <optional>
#include <string>
#include <tuple>

#include "application/core/app_state.h"
#include "application/recovery/recovery_report.h"

namespace recovery {

// Makes the database safe after an interrupted process and records the run in
// integrity_runs. Runs at every start and on demand.
namespace RecoveryService {

// `at_open`: the health check the database open just ran. When given it is the
// check before the repair and, since start-up recovery only resets a few status
// columns inside transactions, also the check after it; the file is not read
// in full again.
Result<RecoveryReportDto> run_startup(AppState& state, const std::optional<DatabaseHealth>& at_open = std::nullopt);

// `health`: the check taken before the repair (start-up passes it).
// `live_worker`: the id of this process's running queue worker; what it holds
// right now (its job and that job's recipients) is left alone.
Result<RecoveryReportDto> run(AppState& state, const std::string& trigger,
                              const std::optional<DatabaseHealth>& health = std::nullopt,
                              const std::optional<std::string>& live_worker = std::nullopt);

struct WalCheckpoint {
  int64_t busy = 0, log_frames = 0, checkpointed_frames = 0;
};
Result<WalCheckpoint> wal_checkpoint(AppState& state);
Result<void> persist(AppState& state, const RecoveryReportDto& report);

// The latest recorded run, or nothing.
Result<std::optional<RecoveryReportDto>> latest(AppState& state);

}  // namespace RecoveryService

// A one-integer query read as an unsigned count (negative reads as 0).
uint64_t scalar_count(Connection& c, const std::string& sql);

}  // namespace recovery
