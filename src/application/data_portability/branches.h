#pragma once
#include "common/result.h"
#include "domain/jobs/job_executor.h"

class AppState;

// The three branches of the portability job runner. Each returns the error
// that the runner folds into the job outcome.
namespace portability {

Result<void> run_backup(AppState& state, jobs::JobContext& job);
Result<void> run_restore(AppState& state, jobs::JobContext& job);
Result<void> run_export(AppState& state, jobs::JobContext& job);

// Wipes a secret copy held in a string.
void wipe(std::string& s);
void wipe(std::optional<std::string>& s);

}  // namespace portability
