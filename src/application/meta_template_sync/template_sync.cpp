// Synchronisation of an account's WhatsApp templates into the local library.
#include <deque>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "application/meta_template_sync/content_conversion.h"
#include "application/meta_template_sync/meta_template_sync_service.h"
#include "application/meta_template_sync/placeholders.h"
#include "application/templates/meta_template_support.h"
#include "common/text_rules.h"
#include "common/uuid.h"

using nlohmann::json;

namespace {

// A listing larger than this is refused before any row is written.
constexpr size_t kSyncLimit = 10'000;
// Counters saturate at this value instead of wrapping.
constexpr uint32_t kMaxCount = std::numeric_limits<uint32_t>::max();

// Stops at kMaxCount, so a count never wraps back to 0.
void bump(uint32_t& n) {
  if (n < kMaxCount) ++n;
}

struct LocalMatch {
  std::string id;
  std::optional<std::string> meta_config_json;
  std::optional<std::string> meta_status;
};

// The account's local templates without a Meta id (and those of no
// account), by name in any ASCII letter case and exact language, oldest row
// first: read once per run, so matching a listing stays linear.
class UnlinkedTemplates {
 public:
  // No archived_at filter is applied, so archived rows are candidates. ORDER BY rowid puts the
  // oldest row at the front of each deque.
  UnlinkedTemplates(Connection& c, const std::string& account_id) {
    auto st = c.prepare(
        "SELECT id,meta_config_json,meta_status,name,language_code FROM message_templates "
        "WHERE meta_template_id IS NULL AND (account_id=?1 OR account_id IS NULL) AND workspace_id='local' "
        "ORDER BY rowid");
    st.bind_all(account_id);
    while (st.step())
      by_name_[key(st.text_view(3), st.text_view(4))].push_back(LocalMatch{st.text(0), st.opt_text(1), st.opt_text(2)});
  }
  // The first match, which from now on is linked and no longer a candidate.
  std::optional<LocalMatch> take(const std::string& name, const std::string& language) {
    // Each row is handed out once. Two listed templates with the same name and language therefore
    // link to two different local rows, oldest first.
    auto it = by_name_.find(key(name, language));
    if (it == by_name_.end() || it->second.empty()) return std::nullopt;
    LocalMatch m = std::move(it->second.front());
    it->second.pop_front();
    return m;
  }

 private:
  // The key is the lowercased name, a NUL byte, then the language. Example: "Hello","en_US"
  // becomes "hello\0en_US". The NUL separator keeps "ab"+"c" distinct from "a"+"bc".
  static std::string key(std::string_view name, std::string_view language) {
    std::string k = text::ascii_lower(name);
    k.push_back('\0');
    k.append(language);
    return k;
  }
  std::unordered_map<std::string, std::deque<LocalMatch>> by_name_;
};

// The local copy of a listed template: the row linked to its Meta id, else an
// unlinked row of this account (or of none) with the same name and language.
// Archived rows count.
std::optional<LocalMatch> find_local(Connection& c, UnlinkedTemplates& unlinked, const std::string& account_id,
                                     const MetaTemplateRemote& t) {
  // A row already linked by Meta id wins. Name matching is tried only after this lookup finds
  // nothing.
  auto st = c.cached(
      "SELECT id,meta_config_json,meta_status FROM message_templates "
      "WHERE account_id=?1 AND meta_template_id=?2 AND workspace_id='local' LIMIT 1");
  st.bind_all(account_id, t.id);
  if (st.step()) return LocalMatch{st.text(0), st.opt_text(1), st.opt_text(2)};
  return unlinked.take(t.name, t.language);
}

// A dump exception is passed to fail() with the caller's message.
std::string encode(const json& value, const char* failure) {
  try {
    return value.dump();
  } catch (const json::exception&) {
    fail(AppError::internal(failure));
  }
}

}  // namespace

namespace meta_template_sync {

// Marks the account's linked templates that Meta no longer lists; they keep
// their Meta id so a template that comes back is found again.
uint32_t mark_missing_remote_templates(Connection& c, const std::string& account_id,
                                       const std::unordered_set<std::string>& listed, int64_t now) {
  // All ids are collected inside the block, so the SELECT's scope ends before any UPDATE runs on
  // the same table.
  std::vector<std::string> gone;
  {
    auto st = c.cached(
        "SELECT id,meta_template_id FROM message_templates "
        "WHERE account_id=?1 AND meta_template_id IS NOT NULL AND workspace_id='local'");
    st.bind_all(account_id);
    while (st.step())
      if (!listed.count(std::string(st.text_view(1)))) gone.push_back(st.text(0));
  }
  // Checked before the cast below, so the returned count cannot be truncated.
  if (gone.size() > kMaxCount) fail(AppError::internal("template synchronization count overflowed"));
  for (const auto& id : gone)
    c.execute_cached(
        "UPDATE message_templates SET meta_status='DELETED',review_status='draft',meta_synced_at=?2,updated_at=?2 "
        "WHERE id=?1",
        id, now);
  return static_cast<uint32_t>(gone.size());
}

}  // namespace meta_template_sync

ojson to_json(const MetaTemplateSyncResult& r) {
  return ojson{{"imported", r.imported},
               {"updated", r.updated},
               {"unavailable", r.unavailable},
               {"total", r.total},
               {"syncedAt", r.synced_at}};
}

namespace MetaTemplateSyncService {

using meta_template_sync::extract_variables;
using meta_template_sync::insert_audit;
using meta_template_sync::mark_missing_remote_templates;
using meta_template_sync::remote_content;
using meta_templates::local_review_status;
using meta_templates::normalize_category;
using meta_templates::normalize_status;
using meta_templates::validate_local_id;

// The listing is fetched before the transaction opens. All inserts, updates, missing marks and the
// audit entry then commit together, and status notices go out only after that commit.
Result<MetaTemplateSyncResult> sync(AppState& state, const SyncMetaTemplatesInput& input) {
  const std::string& account_id = input.account_id;
  PV_TRY_VOID(validate_local_id(account_id, "account"));
  auto transport = PV_TRY(adapter_for_account(state, account_id));
  auto listed = PV_TRY(transport->list_meta_templates(account_id));
  if (listed.size() > kSyncLimit)
    return AppError::validation("the Meta account returned too many templates for one synchronization");
  const int64_t now = state.now_ms();
  std::unordered_set<std::string> listed_ids;
  listed_ids.reserve(listed.size());
  // mark_missing_remote_templates uses this set to recognise rows Meta no longer lists.
  for (const auto& t : listed) listed_ids.insert(t.id);

  std::vector<TemplateStatusChange> changes;
  auto result = PV_TRY(state.db.with([&](Connection& c) {
    MetaTemplateSyncResult r;
    r.synced_at = now;
    Transaction tx(c);
    UnlinkedTemplates unlinked(c, account_id);
    for (const auto& t : listed) {
      auto local = find_local(c, unlinked, account_id, t);
      std::optional<json> existing;
      if (local && local->meta_config_json) {
        // The non-throwing parse yields a discarded value on bad text. Such a stored configuration
        // is then treated as absent.
        existing = json::parse(*local->meta_config_json, nullptr, false);
        if (existing->is_discarded()) existing.reset();
      }
      auto content = unwrap_or_fail(remote_content(t, existing ? &*existing : nullptr));
      std::string config_text = encode(content.config, "template configuration could not be encoded");
      std::string provider_text = encode(json(t.raw), "Meta template data could not be encoded");
      auto names = unwrap_or_fail(extract_variables(content.body));
      std::string variables_text = encode(json(names), "template variables could not be encoded");
      std::string review = local_review_status(t.status);
      std::string meta_status = normalize_status(t.status);

      // Unmatched templates are inserted with a new UUID and meta_source 'meta'.
      // missing_value_behavior is 'block', and created, updated and synced all get the same now.
      if (!local) {
        std::string category = unwrap_or_fail(normalize_category(t.category));
        c.execute_cached(
            "INSERT INTO message_templates(id,workspace_id,account_id,name,category,body,missing_value_behavior,"
            "variables_json,review_status,language_code,meta_config_json,meta_template_id,meta_status,"
            "meta_synced_at,meta_source,meta_provider_json,created_at,updated_at) "
            "VALUES(?1,'local',?2,?3,?4,?5,'block',?6,?7,?8,?9,?10,?11,?12,'meta',?13,?12,?12)",
            new_uuid_v7_at(now), account_id, t.name, category, content.body, variables_text, review, t.language,
            config_text, t.id, meta_status, now, provider_text);
        bump(r.imported);
      } else {
        // Only a change from PENDING to APPROVED or REJECTED is reported. A change from APPROVED
        // to REJECTED is stored but not announced.
        if (local->meta_status && normalize_status(*local->meta_status) == "PENDING" &&
            (meta_status == "APPROVED" || meta_status == "REJECTED"))
          changes.push_back({t.name, meta_status});
        std::string category = unwrap_or_fail(normalize_category(t.category));
        // The update leaves archived_at, meta_source and missing_value_behavior as they are.
        c.execute_cached(
            "UPDATE message_templates SET account_id=?2,name=?3,category=?4,body=?5,variables_json=?6,"
            "review_status=?7,language_code=?8,meta_config_json=?9,meta_template_id=?10,meta_status=?11,"
            "meta_synced_at=?12,meta_provider_json=?13,updated_at=?12 WHERE id=?1 AND workspace_id='local'",
            local->id, account_id, t.name, category, content.body, variables_text, review, t.language, config_text,
            t.id, meta_status, now, provider_text);
        bump(r.updated);
      }
    }
    // Runs after the loop, so every listed id, including those linked just now, counts as present.
    r.unavailable = mark_missing_remote_templates(c, account_id, listed_ids, now);
    insert_audit(c, "message_template.meta_synced", "messaging_account", account_id, now);
    tx.commit();
    // The sum is taken in 64 bits and clamped, so two counters near the maximum cannot overflow.
    r.total = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{r.imported} + r.updated, kMaxCount));
    return r;
  }));
  // Runs after the db.with closure has returned, outside the transaction.
  notify_status_changes(state, changes);
  return result;
}

}  // namespace MetaTemplateSyncService
