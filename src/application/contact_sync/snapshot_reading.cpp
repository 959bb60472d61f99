/*
 * Reads snapshot files and checks their entries. read_snapshot parses the file as it streams into
 * a reused snapshot, gives a missing file as an empty snapshot, and refuses a wrong header.
 * validate_snapshot feeds every entry to a SnapshotCheck, which counts entries, finds blank or
 * duplicate syncIds through a set, and keeps only the first broken rule. validate_entry_content
 * holds the content checks of a single entry.
 */
#include "application/contact_sync/snapshot_reading.h"

#include <unordered_set>

#include "application/contact_sync/sync_json_reader.h"
#include "application/contact_sync/sync_values.h"
#include "application/contacts/phone_number.h"
#include "application/contacts/text_rules.h"
#include "common/unicode_text.h"

namespace contact_sync {

Result<Snapshot> read_snapshot(const SyncPlace& p, const std::string& app_id) { return read_snapshot(p, app_id, {}); }

Result<Snapshot> read_snapshot(const SyncPlace& p, const std::string& app_id, Snapshot reuse) {
  Snapshot snap = std::move(reuse);
  // The parser fills snap directly, so the vectors and strings of reuse are written over rather
  // than allocated anew.
  auto r = read_sync_bytes(p.root, snapshot_path(p, app_id), [&](const ByteSource& bytes, size_t size, std::string& e) {
    return parse_snapshot(bytes, size, snap, e);
  });
  if (!r) return r.error();
  // False means the file was missing. The empty snapshot keeps the default version 1 and the asked
  // app_id, which is why it needs no header check.
  if (!*r) {
    Snapshot empty;
    empty.app_id = app_id;
    return empty;
  }
  // Version and app id come from the parsed content, so they can be checked only after the whole
  // file was read.
  if (auto h = check_header(SnapshotHeader{snap.version, snap.app_id}, app_id); !h) return h.error();
  return snap;
}

namespace {
bool holds_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Whether any text of the contact holds the NUL character, which no local
// save accepts: a contact applied with one could never be saved again.
bool any_text_holds_nul(const SyncContact& c) {
  for (const std::string* t :
       {&c.first_name, &c.last_name, &c.display_name, &c.email, &c.phone, &c.address, &c.postal_code, &c.country_name,
        &c.country_code, &c.company, &c.job_title, &c.birthday, &c.language, &c.language_code, &c.currency_code,
        &c.tax_number, &c.lead_source, &c.consent, &c.notes, &c.telegram_username, &c.telegram_user_id,
        &c.contact_type})
    if (holds_nul(*t)) return true;
  for (const auto& [key, v] : c.variables) {
    if (holds_nul(key) || holds_nul(v.label) || holds_nul(v.variable_type) || holds_nul(v.value)) return true;
    for (const auto& o : v.options)
      if (holds_nul(o)) return true;
  }
  return false;
}

bool pair_ok(std::string_view name, std::string_view code) {
  std::string_view n = trim_unicode_view(name), c = trim_unicode_view(code);
  // Name and code must both be blank or both be given after trimming: "France" with a blank code
  // fails, and two blanks pass.
  if (n.empty() != c.empty()) return false;
  return c.empty() || !contacts::is_not_two_letter_code(c);
}
}  // namespace

Result<void> validate_entry_content(const std::string& app_id, const SnapshotEntry& e, int64_t now_ms) {
  // A deleted entry is never applied, so its content is not checked.
  if (e.state == ContactState::Deleted) return {};
  auto bad = [&](const char* ending) { return AppError::validation("Contact Sync snapshot from " + app_id + ending); };
  const SyncContact& c = e.contact;
  // Checked for the peers' entries, which are applied. Our own snapshot
  // publishes the contact book as it stands, and a book that took such a
  // text from a peer before this check existed must not stop every pass.
  if (app_id != kOwnAppId && any_text_holds_nul(c)) return bad(" contains text with the NUL character.");
  if (!is_blank(c.phone) && !contacts::normalize_phone(c.phone))
    return bad(" contains an invalid international phone number.");
  if (!is_blank(c.email) && !sync_email_shape(trim_unicode_view(c.email))) return bad(" contains an invalid email address.");
  if (!pair_ok(c.country_name, c.country_code)) return bad(" contains an invalid country name/code pair.");
  if (!pair_ok(c.language, c.language_code)) return bad(" contains an invalid language name/code pair.");
  if (!is_blank(c.birthday) && valid_birthday(c.birthday, now_ms).empty()) return bad(" contains an invalid birthday.");
  // Passes only when valid_currency gives back exactly the trimmed, ASCII upper-cased text of the
  // code.
  if (!is_blank(c.currency_code) &&
      valid_currency(c.currency_code) != contacts::ascii_upper(trim_unicode_view(c.currency_code)))
    return bad(" contains an invalid currency code.");
  if (!known_consent(c.consent)) return bad(" contains an invalid consent value.");
  // An absent value passes. A given value must lie between 0 and 3650 inclusive.
  if (c.payment_terms_days && (*c.payment_terms_days < 0 || *c.payment_terms_days > 3650))
    return bad(" contains invalid payment terms.");
  for (const auto& [key, v] : c.variables) {
    // Key and type must already be in the form that variable_key and valid_variable_type give
    // them; any other spelling is refused rather than rewritten.
    if (variable_key(key) != key || valid_variable_type(v.variable_type) != v.variable_type)
      return bad(" contains an invalid Variable definition.");
    auto converted = variable_json_value(v);
    // The conversion's own error is passed on as it is.
    if (!converted) return converted.error();
  }
  return {};
}

Result<void> validate_snapshot(const Snapshot& s, int64_t now_ms) {
  SnapshotCheck check(s.app_id, now_ms);
  for (const auto& e : s.entries) check.add(e);
  return check.result();
}

Result<void> check_header(const SnapshotHeader& h, const std::string& app_id) {
  if (h.version != 1 || h.app_id != app_id)
    return AppError::validation("Contact Sync snapshot for " + app_id + " uses an incompatible identity or version.");
  return {};
}

void SnapshotCheck::add(const SnapshotEntry& e) {
  // Past the limit the snapshot is refused whatever its entries hold.
  if (++count_ > kMaxSnapshotEntries) {
    if (count_ == kMaxSnapshotEntries + 1) seen_ = {};
    return;
  }
  // After the first broken rule, later entries are only counted, so an excess over the limit is
  // still found.
  if (first_) return;
  if (is_blank(e.sync_id) || !seen_.insert(e.sync_id).second) {
    first_ = AppError::validation("Contact Sync snapshot contains an invalid or duplicate syncId.");
    // The set is freed once a rule is broken: it is never looked at again.
    seen_ = {};
    return;
  }
  // A peer's version only: ours may hold a copy of one taken before the bound existed.
  if (app_id_ != kOwnAppId && e.updated_at > kLatestPeerUpdatedAt) {
    first_ = AppError::validation("Contact Sync snapshot from " + app_id_ + " contains an invalid updatedAt.");
    seen_ = {};
    return;
  }
  if (auto v = validate_entry_content(app_id_, e, now_); !v) {
    first_ = v.error();
    seen_ = {};
  }
}

Result<void> SnapshotCheck::result() const {
  // The limit is checked before the first broken rule, so a snapshot that is both too long and
  // broken reports its length.
  if (count_ > kMaxSnapshotEntries)
    return AppError::validation("Contact Sync snapshot exceeds the supported contact limit.");
  if (first_) return *first_;
  return {};
}

}  // namespace contact_sync
