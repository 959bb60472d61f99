/*
 * Turns the campaign and variant report records into JSON objects with camelCase keys. Optional
 * fields go through or_null, so an absent value appears as null rather than being left out. The
 * detail nests the summary writer's output, and the report page is built by page_json.
 */
#include <limits>

#include "application/campaign_reports/report_types.h"
#include "common/page_json.h"

ojson to_json(const CampaignReportSummary& s) {
  ojson errors = ojson::array();
  // The errors keep the order in which they were read: highest count first.
  for (const auto& e : s.errors) errors.push_back(ojson{{"code", e.code}, {"count", e.count}});
  // The campaign member is written as it is held, which is the full campaign detail once
  // report_summary or list_reports has filled it in.
  return ojson{{"campaign", s.campaign},
               {"reportKind", s.report_kind},
               {"occasionRuleName", or_null(s.occasion_rule_name)},
               {"pending", s.pending},
               {"sending", s.sending},
               {"acknowledged", s.acknowledged},
               {"failed", s.failed},
               {"ambiguous", s.ambiguous},
               {"excludedAtSend", s.excluded_at_send},
               {"attempted", s.attempted},
               {"runCount", s.run_count},
               {"startedAt", or_null(s.started_at)},
               {"completedAt", or_null(s.completed_at)},
               {"metaTemplateName", or_null(s.meta_template_name)},
               {"metaTemplateLanguage", or_null(s.meta_template_language)},
               {"errors", std::move(errors)}};
}

ojson to_json(const CampaignReportDetail& d) {
  ojson recipients = ojson::array();
  for (const auto& r : d.recipients)
    recipients.push_back(ojson{{"id", r.id},
                               {"displayName", r.display_name},
                               {"destination", r.destination},
                               {"consent", r.consent},
                               {"status", r.status},
                               {"attemptCount", r.attempt_count},
                               {"lastErrorCode", or_null(r.last_error_code)},
                               {"sentAt", or_null(r.sent_at)}});
  ojson runs = ojson::array();
  // completedAt is always a number, because the run record holds it as a plain integer.
  // scheduledAt and startedAt may be null.
  for (const auto& r : d.runs)
    runs.push_back(ojson{{"runNumber", r.run_number},
                         {"status", r.status},
                         {"scheduledAt", or_null(r.scheduled_at)},
                         {"startedAt", or_null(r.started_at)},
                         {"completedAt", r.completed_at},
                         {"totalRecipients", r.total_recipients},
                         {"acknowledged", r.acknowledged},
                         {"failed", r.failed},
                         {"ambiguous", r.ambiguous},
                         {"excluded", r.excluded}});
  // The summary goes through its own writer, so the nested object has the same shape as a
  // standalone summary.
  return ojson{{"summary", to_json(d.summary)},
               {"recipients", std::move(recipients)},
               {"recipientTotal", d.recipient_total},
               {"page", d.page},
               {"pageSize", d.page_size},
               {"runs", std::move(runs)}};
}

// The page envelope comes from page_json, the same helper the campaign page uses.
ojson to_json(const CampaignReportPage& p) { return page_json(p); }

ojson to_json(const CampaignVariantReportDto& r) {
  ojson variants = ojson::array();
  // unconfirmed carries the count of ambiguous recipients, and attempted counts recipients with a
  // nonzero attempt count.
  for (const auto& v : r.variants)
    variants.push_back(ojson{{"id", v.id},
                             {"name", v.name},
                             {"allocation", v.allocation},
                             {"segmentId", or_null(v.segment_id)},
                             {"segmentName", or_null(v.segment_name)},
                             {"assigned", v.assigned},
                             {"attempted", v.attempted},
                             {"acknowledged", v.acknowledged},
                             {"failed", v.failed},
                             {"unconfirmed", v.unconfirmed},
                             {"replies", v.replies},
                             {"optOuts", v.opt_outs}});
  ojson recipients = ojson::array();
  for (const auto& x : r.recipients)
    recipients.push_back(ojson{{"id", x.id},
                               {"displayName", x.display_name},
                               {"destination", x.destination},
                               {"variantId", x.variant_id},
                               {"variantName", x.variant_name},
                               {"status", x.status},
                               {"attempted", x.attempted},
                               {"replied", x.replied},
                               {"optedOut", x.opted_out}});
  // recipientTotal counts only recipients that have a variant, the same set the recipients page
  // draws from.
  return ojson{{"campaignId", r.campaign_id},
               {"campaignName", r.campaign_name},
               {"variantMode", r.variant_mode},
               {"variants", std::move(variants)},
               {"recipients", std::move(recipients)},
               {"recipientTotal", r.recipient_total},
               {"page", r.page},
               {"pageSize", r.page_size}};
}

