/*
 * Closes the current run of a campaign in one transaction. It reads the run settings and the
 * recipients' status counts, then writes or replaces the run's report with an error summary and
 * records the run's notification. Last, it either marks the campaign finished or, when recurrence
 * is on, resets every recipient to pending and schedules the next run. error_counts_json builds
 * the report's summary from the same recipient rows, before any reset.
 */
#include "application/delivery/completion.h"

#include "application/delivery/recurrence.h"
#include "common/strict_json.h"
#include "common/uuid.h"

namespace delivery {

std::string error_counts_json(Connection& c, const std::string& campaign_id) {
  // Rows without an error code are left out. When counts tie, the code breaks the tie, so two
  // codes with 3 rows each come out in alphabetical order.
  auto st = c.cached(
      "SELECT last_error_code,count(*) AS n FROM campaign_recipients WHERE campaign_id=?1 "
      "AND last_error_code IS NOT NULL GROUP BY last_error_code ORDER BY n DESC,last_error_code");
  st.bind(1, campaign_id);
  ojson out = ojson::array();
  while (st.step()) out.push_back(ojson{{"code", st.text(0)}, {"count", st.i64(1)}});
  return out.dump();
}

}  // namespace delivery

namespace CampaignService {

Result<delivery::CompletionResult> complete_campaign(AppState& state, const std::string& campaign_id) {
  const int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) -> Result<delivery::CompletionResult> {
    Transaction tx(c);
    int64_t run_number = 0, interval = 1;
    std::optional<int64_t> scheduled_at, started_at, month_day;
    bool recurring = false;
    std::string unit = "day";
    {
      // The status filter makes a cancelled campaign fail here, before anything is written; a null
      // recurrence_unit reads as 'day'.
      auto st = c.cached(
          "SELECT current_run_number,scheduled_at,started_at,recurrence_enabled,recurrence_interval,"
          "coalesce(recurrence_unit,'day'),recurrence_month_day FROM campaigns WHERE id=?1 AND status<>'cancelled'");
      st.bind(1, campaign_id);
      if (!st.step()) return AppError::database("the campaign to complete was not found or is cancelled");
      run_number = st.i64(0);
      scheduled_at = st.opt_i64(1);
      started_at = st.opt_i64(2);
      recurring = st.i64(3) == 1;
      interval = st.i64(4);
      unit = st.text(5);
      month_day = st.opt_i64(6);
    }
    // A run may have no recipient rows at all (a paused audience trimmed to
    // nothing): its sums are read as 0 and it completes.
    int64_t total = 0, acknowledged = 0, failed = 0, ambiguous = 0, excluded = 0;
    {
      auto st = c.cached(
          "SELECT count(*),coalesce(sum(status='acknowledged'),0),coalesce(sum(status='failed'),0),"
          "coalesce(sum(status='ambiguous'),0),coalesce(sum(status='excluded'),0) "
          "FROM campaign_recipients WHERE campaign_id=?1");
      st.bind(1, campaign_id);
      // An aggregate without GROUP BY yields one row, so step() is not checked; coalesce turns the
      // null sums of an empty run into 0.
      st.step();
      total = st.i64(0);
      acknowledged = st.i64(1);
      failed = st.i64(2);
      ambiguous = st.i64(3);
      excluded = st.i64(4);
    }
    // A run fails only when nothing was acknowledged and at least one row failed or is ambiguous.
    // With 0 acknowledged and 2 failed it is failed; with 0 acknowledged and only excluded rows,
    // or no rows, it is completed.
    const std::string run_status = acknowledged == 0 && failed + ambiguous > 0 ? "failed" : "completed";
    const std::string errors = delivery::error_counts_json(c, campaign_id);
    // Reusing this run's existing report id makes the INSERT OR REPLACE below overwrite that
    // report when the run is closed again, instead of adding a second row.
    std::string report_id =
        c.scalar_text("SELECT id FROM campaign_run_reports WHERE campaign_id=?1 AND run_number=?2", campaign_id,
                      run_number)
            .value_or(new_uuid_v7_at(now));
    c.execute(
        "INSERT OR REPLACE INTO campaign_run_reports(id,campaign_id,run_number,status,scheduled_at,started_at,"
        "completed_at,total_recipients,acknowledged,failed,ambiguous,excluded,error_counts_json) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)",
        report_id, campaign_id, run_number, run_status, scheduled_at, started_at, now, total, acknowledged, failed,
        ambiguous, excluded, errors);

    delivery::CompletionResult out;
    // Recorded before a re-arm raises the run number, so that each run of a
    // recurring campaign has its own notification.
    out.notification = record_campaign_notification(c, campaign_id,
                                                     run_status == "completed" ? "campaign_completed" : "campaign_failed",
                                                     acknowledged, failed + ambiguous, now);
    if (recurring) {
      // A failure here returns before tx.commit(), so nothing written above is committed.
      out.next_run_at = PV_TRY(delivery::next_recurrence_at(now, interval, unit, month_day));
      // This reset must come after the counts and the error summary, which read these same rows.
      c.execute(
          "UPDATE campaign_recipients SET status='pending',next_attempt_at=NULL,last_error_code=NULL,sent_at=NULL,"
          "final_checked_at=NULL,transport_external_id=NULL WHERE campaign_id=?1",
          campaign_id);
      // scheduled_at and next_restart_at both take the next run time. The run number rises by one,
      // so the next report and notification are keyed apart.
      c.execute(
          "UPDATE campaigns SET status='scheduled',scheduled_at=?1,next_restart_at=?1,"
          "current_run_number=current_run_number+1,started_at=NULL,completed_at=NULL,updated_at=?2 WHERE id=?3",
          out.next_run_at, now, campaign_id);
      out.rearmed = true;
      // total counted every row before the reset, and the reset keeps every row, excluded ones
      // included, so it is also the next run's size.
      out.next_run_size = total;
    } else {
      // The cancelled guard repeats the filter of the first read.
      c.execute(
          "UPDATE campaigns SET status=?1,completed_at=?2,next_restart_at=NULL,updated_at=?2 "
          "WHERE id=?3 AND status<>'cancelled'",
          run_status, now, campaign_id);
    }
    tx.commit();
    return out;
  });
}

}  // namespace CampaignService
