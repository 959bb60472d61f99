/*
 * Reads campaign and variant reports from the database. report_summary combines the campaign
 * detail with stored status and error counts, run totals and the linked occasion rule. get_report
 * adds one page of recipients and the latest runs. list_reports picks a page of eligible
 * campaigns, fills their figures in one read, then swaps each stored id for the full campaign
 * detail after that read ends. VariantService::report sums per-variant outcomes with a grouped
 * join and pages the recipients that carry a variant; every query is validated before any read
 * starts.
 */
#include "application/campaign_reports/campaign_reports.h"

#include "application/campaign_reports/campaign_detail_lookup.h"
#include "common/text_rules.h"
#include "common/paging.h"

namespace {
// At most this many error codes are listed per summary, the most frequent first.
constexpr int64_t kErrorCodes = 25;
// get_report lists only this many runs, highest run number first.
constexpr int64_t kRuns = 24;

// A campaign's figures from the counts the snapshot triggers keep (a
// handful of rows per campaign), never from its recipient rows: a snapshot
// holds up to 50,000 of them.
void read_stored_figures(Connection& c, const std::string& campaign_id, CampaignReportSummary& s) {
  // Only the six statuses below are mapped. A row with any other status is skipped, and a status
  // with no row leaves its field at its default of zero.
  Statement statuses =
      c.cached("SELECT status, recipient_count FROM campaign_status_counts WHERE campaign_id = ?1");
  statuses.bind(1, campaign_id);
  while (statuses.step()) {
    const std::string_view status = statuses.text_view(0);
    const int64_t n = statuses.i64(1);
    if (status == "pending") s.pending = n;
    else if (status == "sending") s.sending = n;
    else if (status == "acknowledged") s.acknowledged = n;
    else if (status == "failed") s.failed = n;
    else if (status == "ambiguous") s.ambiguous = n;
    else if (status == "excluded") s.excluded_at_send = n;
  }
  // Codes with a zero count are dropped, and ties on the count are broken by code: codes B and A
  // with 3 recipients each come out as A, then B. The list stops at kErrorCodes entries.
  Statement errors = c.cached(
      "SELECT error_code, recipient_count FROM campaign_error_counts WHERE campaign_id = ?1"
      " AND recipient_count > 0 ORDER BY recipient_count DESC, error_code ASC LIMIT ?2");
  errors.bind_all(campaign_id, kErrorCodes);
  while (errors.step()) s.errors.push_back(CampaignErrorMetric{errors.text(0), errors.i64(1)});
}

}  // namespace

namespace CampaignService {

Result<CampaignReportSummary> report_summary(AppState& state, const std::string& campaign_id) {
  // The campaign is looked up before, and outside, the read below; if the lookup fails, its error
  // is returned and nothing else is read.
  auto campaign = campaign_detail_json(state, campaign_id);
  if (!campaign.ok()) return campaign.error();
  return state.db.read([&](Connection& c) -> CampaignReportSummary {
    CampaignReportSummary s;
    s.campaign = std::move(campaign).value();
    // The name of the first occasion rule linked to any of the campaign's occasion runs. Its
    // presence alone makes the report an occasion report.
    auto rule = c.scalar_text(
        "SELECT r.name FROM occasion_run_campaigns l JOIN occasion_runs u ON u.id = l.run_id"
        " JOIN occasion_rules r ON r.id = u.rule_id WHERE l.campaign_id = ?1 LIMIT 1",
        campaign_id);
    s.report_kind = rule ? "occasion" : "campaign";
    s.occasion_rule_name = rule;

    // The LEFT JOIN keeps the campaign when it has no snapshot counts row, and coalesce then
    // reports zero attempts. run_count counts the campaign's rows in campaign_run_reports.
    Statement q = c.cached(
        "SELECT coalesce(k.attempt_count, 0), (SELECT COUNT(*) FROM campaign_run_reports WHERE campaign_id = m.id),"
        " m.started_at, m.completed_at, m.meta_template_name, m.meta_template_language"
        " FROM campaigns m LEFT JOIN campaign_snapshot_counts k ON k.campaign_id = m.id WHERE m.id = ?1");
    q.bind(1, campaign_id);
    // The campaign was found a moment earlier, in a separate lookup; if its row is gone by now,
    // the read ends with NotFound.
    if (!q.step()) fail(AppError::not_found());
    s.attempted = q.i64(0);
    s.run_count = q.i64(1);
    s.started_at = q.opt_i64(2);
    s.completed_at = q.opt_i64(3);
    s.meta_template_name = q.opt_text(4);
    s.meta_template_language = q.opt_text(5);
    // The single row has been read. The statement is reset before read_stored_figures runs its own
    // statements on the same connection.
    q.reset();
    read_stored_figures(c, campaign_id, s);
    return s;
  });
}

Result<CampaignReportDetail> get_report(AppState& state, CampaignReportDetailQuery query) {
  // The id must be non-blank after Unicode trimming and the page size must be between 1 and 200.
  // Otherwise nothing is read.
  if (text::trim_unicode(query.campaign_id).empty() || query.page < 1 || query.page_size < 1 ||
      query.page_size > 200)
    return AppError::validation("invalid campaign report query");
  // The summary comes from reads of its own, separate from the read that fetches the recipient
  // page and runs below.
  auto summary = report_summary(state, query.campaign_id);
  if (!summary.ok()) return summary.error();
  const int64_t offset = paging::offset(query.page, query.page_size);
  return state.db.read([&](Connection& c) -> CampaignReportDetail {
    CampaignReportDetail d;
    d.summary = std::move(summary).value();
    d.page = query.page;
    d.page_size = query.page_size;
    // The total used for paging comes from the snapshot counts row, or 0 when the campaign has
    // none, and not from counting recipient rows.
    d.recipient_total = c.scalar_cached(
        "SELECT coalesce((SELECT total_count FROM campaign_snapshot_counts WHERE campaign_id = ?1), 0)",
        query.campaign_id);
    // Failed recipients come first, then ambiguous, then pending, then every other status. Within
    // each group the order is by name, then id, so the order is total and pages stay stable. For
    // example, a failed Zoe comes before an acknowledged Ana.
    Statement r = c.cached(
        "SELECT id, display_name, destination_normalized, consent_snapshot, status, attempt_count,"
        " last_error_code, sent_at FROM campaign_recipients WHERE campaign_id = ?1"
        " ORDER BY CASE status WHEN 'failed' THEN 0 WHEN 'ambiguous' THEN 1 WHEN 'pending' THEN 2 ELSE 3 END,"
        " display_name, id LIMIT ?2 OFFSET ?3");
    r.bind_all(query.campaign_id, query.page_size, offset);
    while (r.step())
      d.recipients.push_back(CampaignReportRecipient{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4),
                                                     r.i64(5), r.opt_text(6), r.opt_i64(7)});
    // Only the latest kRuns runs are read, so the summary's run_count can be larger than this
    // list.
    Statement runs = c.cached(
        "SELECT run_number, status, scheduled_at, started_at, completed_at, total_recipients, acknowledged,"
        " failed, ambiguous, excluded FROM campaign_run_reports WHERE campaign_id = ?1"
        " ORDER BY run_number DESC LIMIT ?2");
    runs.bind_all(query.campaign_id, kRuns);
    while (runs.step())
      d.runs.push_back(CampaignRunReport{runs.i64(0), runs.text(1), runs.opt_i64(2), runs.opt_i64(3), runs.i64(4),
                                         runs.i64(5), runs.i64(6), runs.i64(7), runs.i64(8), runs.i64(9)});
    return d;
  });
}

Result<CampaignReportPage> list_reports(AppState& state, const CampaignReportQuery& query) {
  // The page size is capped at 50, lower than the detail's 200, because each listed campaign adds
  // its own figure queries and its own detail lookup.
  if (query.page < 1 || query.page_size < 1 || query.page_size > 50)
    return AppError::validation("invalid campaign report page bounds");
  const int64_t offset = paging::offset(query.page, query.page_size);
  CampaignReportPage page;
  page.page = query.page;
  page.page_size = query.page_size;
  // The page of campaigns is chosen first; only its rows are joined with
  // their stored counts, runs and occasion rule.
  auto read = state.db.read([&](Connection& c) -> std::vector<CampaignReportSummary> {
    // Both the count and the page query use this clause, so total counts exactly the campaigns the
    // pages draw from. When ?1 is null, every account matches.
    constexpr const char* kWhere =
        " FROM campaigns WHERE workspace_id = 'local' AND archived_at IS NULL"
        " AND status IN ('running', 'paused', 'completed', 'failed', 'cancelled')"
        " AND (?1 IS NULL OR account_id = ?1)";
    // COUNT(*) always yields one row, so the result of step is not checked.
    Statement n = c.cached(std::string("SELECT COUNT(*)") + kWhere);
    n.bind(1, query.account_id);
    n.step();
    page.total = n.i64(0);
    // The inner select pages the campaigns by latest update, then id. The outer query repeats that
    // order because the join with the counts is not guaranteed to keep the inner order.
    Statement q = c.cached(
        std::string("SELECT p.id, coalesce(k.attempt_count, 0),"
                    " (SELECT COUNT(*) FROM campaign_run_reports WHERE campaign_id = p.id),"
                    " p.started_at, p.completed_at, p.meta_template_name, p.meta_template_language,"
                    " (SELECT r.name FROM occasion_run_campaigns l JOIN occasion_runs u ON u.id = l.run_id"
                    " JOIN occasion_rules r ON r.id = u.rule_id WHERE l.campaign_id = p.id LIMIT 1)"
                    " FROM (SELECT id, updated_at, started_at, completed_at, meta_template_name,"
                    " meta_template_language") +
        kWhere +
        " ORDER BY updated_at DESC, id ASC LIMIT ?2 OFFSET ?3) p"
        " LEFT JOIN campaign_snapshot_counts k ON k.campaign_id = p.id ORDER BY p.updated_at DESC, p.id ASC");
    q.bind(1, query.account_id);
    q.bind(2, query.page_size);
    q.bind(3, offset);
    std::vector<CampaignReportSummary> out;
    while (q.step()) {
      CampaignReportSummary s;
      s.campaign = q.text(0);  // the id until the campaign detail replaces it
      s.attempted = q.i64(1);
      s.run_count = q.i64(2);
      s.started_at = q.opt_i64(3);
      s.completed_at = q.opt_i64(4);
      s.meta_template_name = q.opt_text(5);
      s.meta_template_language = q.opt_text(6);
      s.occasion_rule_name = q.opt_text(7);
      s.report_kind = s.occasion_rule_name ? "occasion" : "campaign";
      out.push_back(std::move(s));
    }
    // Reset before read_stored_figures runs other statements on this connection for each listed
    // campaign.
    q.reset();
    // Each listed campaign gets its stored status and error counts, a handful of rows each.
    for (auto& s : out) read_stored_figures(c, s.campaign.get<std::string>(), s);
    return out;
  });
  if (!read.ok()) return read.error();
  page.data = std::move(read).value();
  // The detail lookups run after the read has ended. If any listed campaign can no longer be
  // found, the whole call returns that error rather than a shorter page.
  for (auto& s : page.data) {
    auto campaign = campaign_detail_json(state, s.campaign.get<std::string>());
    if (!campaign.ok()) return campaign.error();
    s.campaign = std::move(campaign).value();
  }
  return page;
}

}  // namespace CampaignService

namespace VariantService {

Result<CampaignVariantReportDto> report(AppState& state, const VariantReportQuery& query) {
  // Same checks as get_report, except that page sizes above 100 are refused.
  if (text::trim_unicode(query.campaign_id).empty() || query.page < 1 || query.page_size < 1 ||
      query.page_size > 100)
    return AppError::validation("invalid variant report query");
  const int64_t offset = paging::offset(query.page, query.page_size);
  return state.db.read([&](Connection& c) -> CampaignVariantReportDto {
    CampaignVariantReportDto r;
    r.campaign_id = query.campaign_id;
    r.page = query.page;
    r.page_size = query.page_size;
    // The variant report checks the workspace and the archive mark here itself; it does not go
    // through the campaign detail lookup.
    Statement m = c.cached(
        "SELECT name, variant_mode FROM campaigns WHERE id = ?1 AND workspace_id = 'local' AND archived_at IS NULL");
    m.bind(1, query.campaign_id);
    if (!m.step()) fail(AppError::not_found());
    r.campaign_name = m.text(0);
    r.variant_mode = m.text(1);

    // The LEFT JOIN keeps variants that have no recipients: COUNT(r.id) gives 0, and COALESCE
    // turns each SUM over no rows from null into 0. Each SUM of a comparison counts the rows where
    // the comparison holds, so two acknowledged recipients out of five assigned give 2.
    Statement v = c.cached(
        "SELECT v.id, v.name, v.allocation, v.segment_id, s.name,"
        " COUNT(r.id), COALESCE(SUM(r.attempt_count > 0), 0), COALESCE(SUM(r.status = 'acknowledged'), 0),"
        " COALESCE(SUM(r.status = 'failed'), 0), COALESCE(SUM(r.status = 'ambiguous'), 0),"
        " COALESCE(SUM(r.replied_at IS NOT NULL), 0), COALESCE(SUM(r.opted_out_at IS NOT NULL), 0)"
        " FROM campaign_variants v LEFT JOIN segments s ON s.id = v.segment_id"
        " LEFT JOIN campaign_recipients r ON r.campaign_id = v.campaign_id AND r.variant_id = v.id"
        " WHERE v.campaign_id = ?1 GROUP BY v.id ORDER BY v.sort_order, v.id");
    v.bind(1, query.campaign_id);
    while (v.step())
      r.variants.push_back(VariantMetricDto{v.text(0), v.text(1), v.i64(2), v.opt_text(3), v.opt_text(4), v.i64(5),
                                            v.i64(6), v.i64(7), v.i64(8), v.i64(9), v.i64(10), v.i64(11)});
    // Counts only recipients that carry a variant. This matches the page below, whose inner join
    // drops the rest.
    r.recipient_total = c.scalar_cached(
        "SELECT COUNT(*) FROM campaign_recipients WHERE campaign_id = ?1 AND variant_id IS NOT NULL",
        query.campaign_id);
    // Ordered by recipient id alone, not by variant or by status.
    Statement p = c.cached(
        "SELECT r.id, r.display_name, r.destination_normalized, v.id, v.name, r.status, r.attempt_count > 0,"
        " r.replied_at IS NOT NULL, r.opted_out_at IS NOT NULL"
        " FROM campaign_recipients r JOIN campaign_variants v ON v.id = r.variant_id"
        " WHERE r.campaign_id = ?1 ORDER BY r.id LIMIT ?2 OFFSET ?3");
    p.bind_all(query.campaign_id, query.page_size, offset);
    while (p.step())
      r.recipients.push_back(VariantRecipientMetricDto{p.text(0), p.text(1), p.text(2), p.text(3), p.text(4),
                                                       p.text(5), p.boolean(6), p.boolean(7), p.boolean(8)});
    return r;
  });
}

}  // namespace VariantService
