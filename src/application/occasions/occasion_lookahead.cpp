// Preview of a rule as edited, the upcoming occurrences of the active rules,
// and the test send of one contact.
#include <algorithm>
#include <memory>

#include "application/occasions/occasion_schedule.h"
#include "application/occasions/occasion_service.h"
#include "application/occasions/occurrence_search.h"
#include "common/uuid.h"
#include "common/paging.h"

namespace OccasionService {

using namespace occasions;

namespace {

constexpr size_t kPreviewEnough = 200;

// One day of the walk from `now`.
struct WalkedDay {
  std::optional<DayOccurrences> occurrences;  // none outside the rule's date bounds or on a skipped day
  // The local date whose send time the clocks skip (a forward change in the
  // rule's zone). The rule sends nothing that day (its next run is the
  // following day's), so the day lists nothing; it is not an error of the
  // rule, and the other days and rules list as usual.
  std::optional<int64_t> skipped_day;
};

Result<WalkedDay> walk_day(OccurrenceFinder& finder, const SaveOccasionInput& rule, int64_t now, int64_t index) {
  Result<int64_t> send_at = schedule_for_day(rule.schedule, now, index);
  if (!send_at.ok()) {
    const AppError& e = send_at.error();
    if (e.kind != ErrorKind::Validation || e.detail != kSendTimeMissing) return e;
    const int64_t day = PV_TRY(local_date(now, rule.schedule.time_zone)) + index;
    if (!day_within_bounds(rule.schedule, day)) return WalkedDay{};
    return WalkedDay{std::nullopt, day};
  }
  const int64_t run_day = PV_TRY(local_date(send_at.value(), rule.schedule.time_zone));
  if (!day_within_bounds(rule.schedule, run_day)) return WalkedDay{};
  return WalkedDay{PV_TRY(finder.day(run_day, send_at.value())), std::nullopt};
}

// The test contact's refusal, said before any campaign is made for it (a
// campaign the checks then refuse would stay behind as a draft).
Result<void> check_test_contact(AppState& state, const SaveOccasionInput& rule, const std::string& contact_id) {
  const char* reason = PV_TRY(campaign_exclusion(state, rule, contact_id));
  if (!reason) return {};
  const std::string_view r = reason;
  if (r == "missing_phone") return AppError::conflict("the test contact has no phone number");
  if (r == "suppressed") return AppError::conflict("the test contact's number is on the suppression list");
  if (r == "opted_out") return AppError::conflict("the test contact opted out of messages");
  if (r == "unknown_consent")
    return AppError::conflict(
        "the test contact's consent is unknown, and occasion messages go only to contacts who opted in");
  return AppError::conflict("the test contact's consent state is not one this occasion's audience admits");
}

}  // namespace

Result<OccasionPreviewDto> preview(AppState& state, const OccasionPreviewInput& in) {
  PV_TRY_VOID(validate(in.draft));
  PV_TRY_VOID(validate_relations(state, in.draft));
  if (in.days < 1 || in.days > 366) return AppError::validation("preview range must be between 1 and 366 days");
  const int64_t now = state.now_ms();
  CandidateCache cache;
  OccurrenceFinder finder(state, in.draft, std::nullopt, cache);
  OccasionPreviewDto out;
  for (int64_t i = 0; i < in.days; ++i) {
    WalkedDay walked = PV_TRY(walk_day(finder, in.draft, now, i));
    if (walked.skipped_day) out.nonexistent_send_dates.push_back(format_day(*walked.skipped_day));
    if (!walked.occurrences) continue;
    const DayOccurrences& day = *walked.occurrences;
    for (size_t k = 0; k < day.reasons.size(); ++k) out.occurrences.push_back(finder.record(day, k));
    if (out.occurrences.size() >= kPreviewEnough) break;
  }
  for (const OccasionOccurrenceDto& o : out.occurrences) {
    if (o.status == "eligible") ++out.eligible;
    else ++out.excluded;
    if (o.exclusion_reason && *o.exclusion_reason == "missing_phone") ++out.missing_phone;
  }
  out.can_activate = out.eligible > 0;
  if (!out.can_activate) out.block_reasons.push_back("no_eligible_contacts");
  return out;
}

Result<OccasionUpcomingPage> upcoming(AppState& state, const OccasionUpcomingQuery& q) {
  if (q.page < 1 || q.page_size < 1 || q.page_size > 50) return AppError::validation("invalid occasion page bounds");
  if (q.days != 7 && q.days != 30 && q.days != 90)
    return AppError::validation("upcoming range must be 7, 30, or 90 days");
  OccasionQuery rules_query;
  rules_query.account_id = q.account_id;
  rules_query.status = "active";
  rules_query.include_archived = false;
  rules_query.page_size = 50;
  // Every active rule, a page of the rule list at a time: a workspace may have more than one page.
  std::vector<OccasionDto> active;
  for (rules_query.page = 1;; ++rules_query.page) {
    OccasionPage rules = PV_TRY(list(state, rules_query));
    for (OccasionDto& r : rules.data) active.push_back(std::move(r));
    if (rules.data.empty() || static_cast<int64_t>(active.size()) >= rules.total) break;
  }
  const int64_t now = state.now_ms();

  // The rules share one read of each date's contacts; an occurrence is kept
  // as a reference into its day until the page is cut.
  CandidateCache cache;
  std::vector<std::unique_ptr<SaveOccasionInput>> inputs;
  std::vector<std::unique_ptr<OccurrenceFinder>> finders;
  struct Kept {
    int64_t send_at;
    size_t finder;
    const DayOccurrences* day;
    size_t index;
  };
  std::vector<std::unique_ptr<DayOccurrences>> days;
  std::vector<Kept> kept;
  for (const OccasionDto& r : active) {
    inputs.push_back(std::make_unique<SaveOccasionInput>(PV_TRY(get_input(state, r.id))));
    const SaveOccasionInput& rule = *inputs.back();
    finders.push_back(std::make_unique<OccurrenceFinder>(state, rule, r.id, cache));
    for (int64_t i = 0; i < q.days; ++i) {
      WalkedDay walked = PV_TRY(walk_day(*finders.back(), rule, now, i));
      if (!walked.occurrences) continue;
      days.push_back(std::make_unique<DayOccurrences>(std::move(*walked.occurrences)));
      const DayOccurrences* d = days.back().get();
      for (size_t k = 0; k < d->reasons.size(); ++k)
        if (!d->reasons[k]) kept.push_back({d->send_at, finders.size() - 1, d, k});
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.send_at < b.send_at; });

  OccasionUpcomingPage page;
  page.total = static_cast<int64_t>(kept.size());
  page.page = q.page;
  page.page_size = q.page_size;
  const paging::Slice shown = paging::slice(kept.size(), q.page, q.page_size);
  for (size_t i = shown.begin; i < shown.end; ++i)
    page.data.push_back(finders[kept[i].finder]->record(*kept[i].day, kept[i].index));
  return page;
}

Result<std::string> test_send(AppState& state, const TestOccasionInput& in) {
  if (!in.confirmed) return AppError::validation("test send confirmation is required");
  PV_TRY_VOID(validate(in.draft));
  const std::vector<TemplateRecord> family = PV_TRY(load_templates(state, in.draft));
  if (family.empty()) return AppError::conflict(kTemplateUnavailable);
  PV_TRY_VOID(check_test_contact(state, in.draft, in.contact_id));
  const int64_t now = state.now_ms();
  const std::string campaign_id = new_uuid_v7();
  return queue_campaign_with_id(state, in.draft, family.front(), {in.contact_id}, now, "Test", campaign_id);
}

}  // namespace OccasionService
