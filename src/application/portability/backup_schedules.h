#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "application/core/app_state.h"

namespace portability {

inline constexpr int64_t kDayMs = 86'400'000;
inline constexpr int64_t kWeekMs = 604'800'000;

// Queues one scheduled backup (backup record + "backup" job) for a due schedule.
using QueueScheduledBackup = std::function<Result<void>(AppState&, const std::string& output_path,
                                                        const std::string& schedule_id, int64_t retention_count)>;

// Queues the backups of up to 5 due schedules and moves each schedule to its
// next run (a day or a week later). Run by the worker on each pass.
Result<void> run_due_backup_schedules(AppState& state, int64_t now, const QueueScheduledBackup& queue_backup);

}  // namespace portability
