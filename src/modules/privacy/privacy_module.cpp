// Audit log, retention and privacy overview commands.
#include <algorithm>
#include <ctime>
#include <limits>

#include "application/audit/audit_service.h"
#include "application/privacy/privacy_overview.h"
#include "application/privacy/retention.h"
#include "commands/args.h"
#include "modules/module_registry.h"

namespace {

// Field names an AuditQuery record may carry, shared by the list command and by the query nested
// inside an export input, so both read the same keys.
const Fields kAuditQueryFields = {"category", "eventType", "actorType", "search",
                                  "fromAt",   "toAt",      "page",      "pageSize"};

// Every field is optional. Absent values fall back to: category "all"; empty eventType, actorType
// and search; no fromAt or toAt bound; page 1; pageSize 50.
AuditQuery read_audit_query(Record& r) {
  AuditQuery q;
  q.category = r.str_or("category", "all");
  q.event_type = r.str_or("eventType", "");
  q.actor_type = r.str_or("actorType", "");
  q.search = r.str_or("search", "");
  q.from_at = r.opt_i64_or_none("fromAt");
  q.to_at = r.opt_i64_or_none("toAt");
  q.page = r.i64_or("page", 1);
  q.page_size = r.i64_or("pageSize", 50);
  return q;
}

// Text of a path, every invalid UTF-8 sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p) {
  // On POSIX the native form is a byte string. The loop walks it byte by byte, copying each
  // well-formed UTF-8 sequence whole.
  const std::string& in = p.native();
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    auto b = static_cast<unsigned char>(in[i]);
    // The lead byte sets the sequence length: below 0x80 is one byte, 0xC2–0xDF two, 0xE0–0xEF
    // three, 0xF0–0xF4 four. Stray continuation bytes, 0xC0, 0xC1 and 0xF5 and above give 0, which
    // marks them invalid.
    size_t need = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3
                              : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    // A sequence cut short by the end of the string is invalid.
    bool valid = need > 0 && i + need <= in.size();
    for (size_t k = 1; valid && k < need; ++k) {
      auto c = static_cast<unsigned char>(in[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      // These checks on the second byte reject overlong three- and four-byte forms (after E0 or
      // F0), UTF-16 surrogates (after ED), and code points past U+10FFFF (after F4).
      if (k == 1 && ((b == 0xE0 && c < 0xA0) || (b == 0xED && c > 0x9F) || (b == 0xF0 && c < 0x90) ||
                     (b == 0xF4 && c > 0x8F)))
        valid = false;
    }
    if (valid) {
      out.append(in, i, need);
      i += need;
    } else {
      // Only the lead byte is replaced and the scan resumes at the next byte. For example, E2 28
      // A1 yields U+FFFD, "(", then U+FFFD for the lone A1.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string utc_stamp(int64_t unix_ms) {
  // This rounds toward negative infinity so pre-epoch times land in the right second. For example,
  // -1 ms gives -((1 + 999) / 1000) = -1 s and -1500 ms gives -2 s, where plain division would
  // give 0 and -1.
  int64_t secs = unix_ms >= 0 ? unix_ms / 1000 : -((-unix_ms + 999) / 1000);
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  // The pattern is year, month and day, a dash, then hour, minute and second. With a four-digit
  // year that is 15 characters, well inside the 32-byte buffer.
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

CommandOutcome list_audit_events(CommandContext& ctx, const Invoke& inv) {
  AuditQuery q;
  // A failed read of the "query" record returns its error outcome as is. Otherwise the service's
  // page is converted to JSON.
  if (auto e = read_record(inv, "query", "AuditQuery", kAuditQueryFields, [&](Record& r) { q = read_audit_query(r); })) return *e;
  return respond(AuditService::list(ctx.state, q), [](const AuditPageDto& p) { return to_json(p); });
}

CommandOutcome export_audit_events(CommandContext& ctx, const Invoke& inv) {
  ExportAuditInput in;
  auto e = read_record(inv, "input", "ExportAuditInput", {"query", "format", "outputPath", "maxRows"}, [&](Record& r) {
    // The nested query is read with the same reader as the list command. Its error, if any, is
    // copied onto the outer record so read_record reports it.
    if (auto query = r.nested("query", "AuditQuery", kAuditQueryFields, true)) {
      in.query = read_audit_query(*query);
      r.adopt_error(*query);
    }
    in.format = r.str("format");
    in.output_path = r.str("outputPath");
    // Any unsigned value reads; the export refuses those beyond its row limit.
    uint64_t max_rows = r.u64_or_when_none("maxRows", 50000);
    // Casting a u64 above INT64_MAX straight to int64_t would make it negative. Capping at
    // INT64_MAX keeps a huge request positive, so the export's own limit check sees it. An absent
    // maxRows means 50000.
    in.max_rows = static_cast<int64_t>(std::min<uint64_t>(max_rows, std::numeric_limits<int64_t>::max()));
  });
  if (e) return *e;

  // The format string serves as both the suggested file extension and the dialog filter's only
  // extension.
  std::string suggested = "Parlivo-audit-" + utc_stamp(ctx.state.now_ms()) + "." + in.format;
  if (!ctx.shell.dialogs) return CommandOutcome::service_error(AppError::internal("the save dialog is not available"));
  auto chosen = ctx.shell.dialogs->save_file(suggested, DialogFilter{"Redacted audit export", {in.format}});
  // No path means the user cancelled the dialog. That is an ok outcome with a null value, and
  // nothing is exported.
  if (!chosen) return CommandOutcome::ok(nullptr);
  if (chosen->empty())
    return CommandOutcome::service_error(AppError::validation("the audit export destination is not a local path"));
  // The destination actually written is always the one picked in the dialog, converted to valid
  // UTF-8 text for the service.
  in.output_path = path_text(*chosen);
  return respond(AuditService::export_events(ctx.state, in), [](const AuditExportResultDto& d) { return to_json(d); });
}

CommandOutcome start_retention(CommandContext& ctx, const Invoke& inv) {
  StartRetentionInput in;
  // All four fields are read as required. Checking the target, the day count and the confirmation
  // is left to PrivacyService::start_retention.
  auto e = read_record(inv, "input", "StartRetentionInput", {"target", "retentionDays", "dryRun", "confirmed"}, [&](Record& r) {
    in.target = r.str("target");
    in.retention_days = r.i64("retentionDays");
    in.dry_run = r.boolean("dryRun");
    in.confirmed = r.boolean("confirmed");
  });
  if (e) return *e;
  return respond(PrivacyService::start_retention(ctx.state, in),
                 [](const StartedRetentionDto& d) { return to_json(d); });
}

// Takes no arguments and returns the service's overview as JSON.
CommandOutcome get_privacy_overview(CommandContext& ctx, const Invoke&) {
  return respond(PrivacyService::privacy_overview(ctx.state), [](const PrivacyOverviewDto& o) { return to_json(o); });
}

}  // namespace

// Each name registered here is the command string a caller invokes. The retention job type runs at
// priority 20 with up to 3 attempts.
void register_privacy(ModuleRegistry& r) {
  r.add("list_audit_events", list_audit_events);
  r.add("export_audit_events", export_audit_events);
  r.add("start_retention", start_retention);
  r.add("get_privacy_overview", get_privacy_overview);
  // The run records its own progress in retention_runs from its executor; a
  // job that ends while its run is still going closes the run with what it did.
  r.job_type({.type = jobs::kRetention,
              .priority = 20,
              .max_attempts = 3,
              .executor = jobs::make_executor([](AppState& state, jobs::JobContext& job) {
                // The executor hands the job's stored payload JSON to the service, which runs the
                // retention.
                return PrivacyService::execute_retention_job(state, job.payload_json());
              }),
              .mirror_status = retention::close_abandoned_run});
}
