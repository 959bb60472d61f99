#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "domain/jobs/job_executor.h"
#include "domain/jobs/job_rules.h"

class Connection;

namespace jobs {

// Why a job's status changed, as the owner of the job type sees it.
enum class JobChangeCause {
  Control,        // the user's pause / resume / cancel / retry (control_job)
  Finished,       // the worker finished a run (the executor's outcome, or the user's request honoured)
  StoppedOutside,  // lease recovery or shutdown honoured a pending pause or cancel request
  Interrupted,     // lease recovery or shutdown took the job back (pending, or failed when no attempt is left)
  OwnerRule        // the owning subsystem's own rule moved the job (the sending-health pause); it writes its
                   // own records in the same transaction, so mirrors leave them alone
};

// One change of a job row, handed to the owner inside the transaction that made it.
struct JobStatusChange {
  std::string job_id;
  std::string job_type;
  std::string payload_json;
  std::string status;  // the job's status after the change
  JobChangeCause cause = JobChangeCause::Finished;
  std::optional<JobControlAction> action;  // Control: what the user asked for
  bool rescheduled = false;                // Finished: the executor asked for a later run
  bool final_failure = false;              // Finished: failed with no attempt left
  int64_t at = 0;
};

// Everything the queue knows about one job type. Registered by the module
// that owns the type; the queue itself knows no type names.
struct JobType {
  std::string type;
  int64_t priority = 0;
  int64_t max_attempts = 3;
  // Runs a claimed job. Absent: the job is claimed and fails with JOB_TYPE_UNAVAILABLE.
  std::shared_ptr<JobExecutor> executor;
  // Inside the transaction that changed the job row: copies the status into the
  // owner's own record (campaign, import session, backup record...). Throws
  // DbError on a SQLite failure, which rolls the whole change back.
  std::function<void(Connection&, const JobStatusChange&)> mirror_status;
  // After the commit of a user's cancel: releases what the job holds outside
  // the database (a stored pass phrase...). Must not throw.
  std::function<void(AppState&, const JobStatusChange&)> on_cancelled;
};

// The job types of this build. Filled once from the module list; tests may
// replace an executor or a callback on their own copy.
class JobTypeRegistry {
 public:
  JobTypeRegistry() = default;
  JobTypeRegistry(const JobTypeRegistry& o) : types_(o.snapshot()) {}
  JobTypeRegistry& operator=(const JobTypeRegistry& o) {
    if (this != &o) {
      auto copy = o.snapshot();
      std::lock_guard<std::mutex> lock(mutex_);
      types_ = std::move(copy);
    }
    return *this;
  }

  // Registers a type; a second registration of one name replaces the first.
  void add(JobType t) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& e : types_)
      if (e.type == t.type) {
        e = std::move(t);
        return;
      }
    types_.push_back(std::move(t));
  }
  // Sets the executor of a type (registering a bare type when unknown).
  void add(const std::string& job_type, std::shared_ptr<JobExecutor> executor) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& e : types_)
      if (e.type == job_type) {
        e.executor = std::move(executor);
        return;
      }
    JobType t;
    t.type = job_type;
    t.executor = std::move(executor);
    types_.push_back(std::move(t));
  }
  // Changes a registered type in place (tests); false when unknown.
  bool update(const std::string& job_type, const std::function<void(JobType&)>& edit) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& e : types_)
      if (e.type == job_type) {
        edit(e);
        return true;
      }
    return false;
  }

  std::optional<JobType> type(const std::string& job_type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : types_)
      if (e.type == job_type) return e;
    return std::nullopt;
  }
  std::shared_ptr<JobExecutor> find(const std::string& job_type) const {
    auto t = type(job_type);
    return t ? t->executor : nullptr;
  }
  // The types the worker claims, in registration order.
  std::vector<std::string> names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : types_) out.push_back(e.type);
    return out;
  }
  std::vector<JobType> snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return types_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<JobType> types_;
};

// An executor from a plain function, for services that expose one.
class FunctionJobExecutor final : public JobExecutor {
 public:
  using Fn = std::function<JobOutcome(AppState&, JobContext&)>;
  explicit FunctionJobExecutor(Fn fn) : fn_(std::move(fn)) {}
  JobOutcome execute(AppState& state, JobContext& job) override { return fn_(state, job); }

 private:
  Fn fn_;
};

inline std::shared_ptr<JobExecutor> make_executor(FunctionJobExecutor::Fn fn) {
  return std::make_shared<FunctionJobExecutor>(std::move(fn));
}

}  // namespace jobs
