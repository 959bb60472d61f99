/*
 * Declares the plain records that the campaign and variant reports fill, along with the queries
 * that select them (with default page and page size) and their to_json writers. The summary is
 * nested whole in each detail and in each entry of a report page.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/strict_json.h"

// The records of campaign and variant reports (read-only views over the
// recipient snapshot, its attempts and the run history).

struct CampaignErrorMetric {
  std::string code;
  int64_t count = 0;
};

// Counts default to zero and stay zero when the stored counts have no row for a status.
struct CampaignReportSummary {
  ojson campaign;  // the campaign as the campaign detail returns it
  std::string report_kind;  // "campaign" or "occasion"
  std::optional<std::string> occasion_rule_name;
  // Recipients per send status, taken from the stored status counts. Statuses other than these six
  // are not counted here.
  int64_t pending = 0, sending = 0, acknowledged = 0, failed = 0, ambiguous = 0, excluded_at_send = 0;
  // The snapshot counts' attempt_count, or 0 when the campaign has no counts row.
  int64_t attempted = 0;
  int64_t run_count = 0;
  std::optional<int64_t> started_at, completed_at;
  std::optional<std::string> meta_template_name, meta_template_language;
  // At most 25 codes, highest count first, with ties broken by code.
  std::vector<CampaignErrorMetric> errors;
};

struct CampaignReportRecipient {
  std::string id, display_name, destination, consent, status;
  int64_t attempt_count = 0;
  std::optional<std::string> last_error_code;
  std::optional<int64_t> sent_at;
};

struct CampaignRunReport {
  int64_t run_number = 0;
  std::string status;
  std::optional<int64_t> scheduled_at, started_at;
  // Unlike the other times this is not optional; a run report row always supplies it.
  int64_t completed_at = 0;
  int64_t total_recipients = 0, acknowledged = 0, failed = 0, ambiguous = 0, excluded = 0;
};

struct CampaignReportDetail {
  CampaignReportSummary summary;
  std::vector<CampaignReportRecipient> recipients;
  // The size of the whole snapshot, used for paging; recipients holds only one page.
  int64_t recipient_total = 0;
  int64_t page = 0, page_size = 0;
  std::vector<CampaignRunReport> runs;
};

struct CampaignReportPage {
  std::vector<CampaignReportSummary> data;
  int64_t total = 0, page = 0, page_size = 0;
};

struct CampaignReportDetailQuery {
  std::string campaign_id;
  int64_t page = 1;
  // Accepted from 1 to 200.
  int64_t page_size = 100;
};

struct CampaignReportQuery {
  int64_t page = 1;
  // Accepted from 1 to 50.
  int64_t page_size = 25;
  // When absent, campaigns of every account are listed.
  std::optional<std::string> account_id;
};

struct VariantMetricDto {
  std::string id, name;
  int64_t allocation = 0;
  std::optional<std::string> segment_id, segment_name;
  // unconfirmed counts ambiguous recipients; attempted counts recipients with a nonzero attempt
  // count.
  int64_t assigned = 0, attempted = 0, acknowledged = 0, failed = 0, unconfirmed = 0, replies = 0, opt_outs = 0;
};

struct VariantRecipientMetricDto {
  std::string id, display_name, destination, variant_id, variant_name, status;
  bool attempted = false, replied = false, opted_out = false;
};

struct CampaignVariantReportDto {
  std::string campaign_id, campaign_name, variant_mode;
  std::vector<VariantMetricDto> variants;
  std::vector<VariantRecipientMetricDto> recipients;
  int64_t recipient_total = 0;
  int64_t page = 0, page_size = 0;
};

struct VariantReportQuery {
  std::string campaign_id;
  int64_t page = 1;
  // Accepted from 1 to 100.
  int64_t page_size = 100;
};

ojson to_json(const CampaignReportSummary& s);
ojson to_json(const CampaignReportDetail& d);
ojson to_json(const CampaignReportPage& p);
ojson to_json(const CampaignVariantReportDto& r);

