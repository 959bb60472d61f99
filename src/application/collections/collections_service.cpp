/*
 * Implements tag listing, reading, saving and deleting, plus member listing and bulk membership
 * changes. The membership code is shared with other collection kinds through a CollectionKind,
 * whose table and column names are spliced into the SQL. Reads run in state.db.read. Writes run in
 * state.db.with inside a Transaction and record an audit event on that connection before commit.
 * Every query is limited to the 'local' workspace, and member counts and lists leave out contacts
 * whose deleted_at is set. Bounds, identifiers and confirmation are checked before any database
 * work.
 */
#include "application/collections/collections_service.h"

#include <string_view>
#include <unordered_set>

#include "application/audit/audit_writer.h"
#include "application/collections/collection_rules.h"
#include "application/core/batched_writes.h"
#include "application/contacts/contact_list_query.h"
#include "common/unicode_text.h"
#include "common/uuid.h"
#include "common/paging.h"

using collections::like_pattern;
using collections::validate_id;

namespace {

constexpr size_t kMaxTagName = 80;
constexpr size_t kMaxTagCategory = 60;
// Limit on contact ids per membership request, counted before duplicates are removed.
constexpr size_t kMaxMembershipIds = 500;

// Tag columns with the count of members that are not in the trash, for one tag.
constexpr const char* kTagColumns =
    "t.id, t.name, t.color, t.category, "
    "(SELECT count(*) FROM contact_tags ct JOIN contacts c ON c.id = ct.contact_id "
    " WHERE ct.tag_id = t.id AND c.deleted_at IS NULL), t.created_at";

// A page of tags. The page of ids is cut first. Each usage count is the tag's
// membership count (read from the by-tag index alone) less its members in the
// trash, which are found once for the whole page by walking the trashed
// contacts, so no contact row is read for every member of every tag.
constexpr const char* kTagPageSql =
    "WITH page AS MATERIALIZED (SELECT id FROM tags WHERE workspace_id = 'local' AND name LIKE ?1 ESCAPE '\\' "
    "  ORDER BY name COLLATE NOCASE, id LIMIT ?2 OFFSET ?3), "
    "trashed AS MATERIALIZED (SELECT ct.tag_id AS tag_id, count(*) AS n FROM contacts c "
    "  CROSS JOIN contact_tags ct ON ct.contact_id = c.id "
    "  WHERE c.workspace_id = 'local' AND c.deleted_at IS NOT NULL AND +ct.tag_id IN (SELECT id FROM page) "
    "  GROUP BY ct.tag_id) "
    "SELECT t.id, t.name, t.color, t.category, "
    "  (SELECT count(*) FROM contact_tags m WHERE m.tag_id = t.id) "
    "  - coalesce((SELECT n FROM trashed WHERE trashed.tag_id = t.id), 0), t.created_at "
    "FROM page JOIN tags t ON t.id = page.id ORDER BY t.name COLLATE NOCASE, t.id";

// Column order must match both kTagColumns and the select list of kTagPageSql: id, name, color,
// category, usage count, created time.
TagDto read_tag(const Statement& st) {
  return TagDto{st.text(0), st.text(1), st.text(2), st.opt_text(3), st.i64(4), st.i64(5)};
}

// Writes on the caller's connection, so inside an open Transaction the audit row commits or rolls
// back together with the change it records.
void audit(Connection& c, std::string event_type, const char* entity_type, const std::string& entity_id,
           int64_t at, nlohmann::json summary) {
  AuditEvent e;
  e.event_type = std::move(event_type);
  e.entity_type = entity_type;
  e.entity_id = entity_id;
  e.occurred_at = at;
  e.summary = std::move(summary);
  write_audit(c, e);
}

// Column order follows the page query in list_members: id, display name, company, chosen phone,
// consent state.
CollectionContactDto map_collection_contact(const Statement& st) {
  return CollectionContactDto{st.text(0), st.text(1), st.opt_text(2), st.opt_text(3), st.text(4)};
}

}  // namespace

Result<CollectionPage<TagDto>> CollectionsService::list_tags(const CollectionQuery& q) {
  // Page and size must be at least 1, and size at most 100. like_pattern trims and escapes the
  // search, so an empty search matches every non-null name.
  if (q.page < 1 || q.page_size < 1 || q.page_size > 100) return AppError::validation("page bounds are invalid");
  if (count_chars(q.search) > collections::kMaxSearchLength) return AppError::validation("search is too long");
  std::string pattern = like_pattern(q.search);
  return state.db.read([&](Connection& c) {
    CollectionPage<TagDto> page;
    page.page = q.page;
    page.page_size = q.page_size;
    // The total uses the same name filter as the page query, but without paging, so it counts
    // matches across all pages.
    page.total = c.scalar(
        "SELECT count(*) FROM tags WHERE workspace_id = 'local' AND name LIKE ?1 ESCAPE '\\'", pattern);
    auto st = c.prepare(kTagPageSql);
    st.bind_all(pattern, q.page_size, paging::offset(q.page, q.page_size));
    while (st.step()) page.data.push_back(read_tag(st));
    return page;
  });
}

Result<TagDto> CollectionsService::get_tag(const std::string& id) {
  return state.db.read([&](Connection& c) {
    auto st = c.prepare(std::string("SELECT ") + kTagColumns + " FROM tags t WHERE t.id = ?1 AND t.workspace_id = 'local'");
    st.bind_all(id);
    // An unknown id and an id from another workspace both read as not found.
    if (!st.step()) fail(AppError::not_found());
    return read_tag(st);
  });
}

Result<TagDto> CollectionsService::save_tag(const SaveTagInput& in) {
  int64_t now = state.now_ms();
  std::string name = trim_unicode(in.name);
  if (name.empty() || count_chars(name) > kMaxTagName)
    return AppError::validation("tag name is required and limited to 80 characters");
  std::string color = trim_unicode(in.color);
  if (!collections::is_hex_color(color)) return AppError::validation("tag color must be a six-digit hex color");
  std::optional<std::string> category;
  if (in.category) {
    std::string cat = trim_unicode(*in.category);
    if (count_chars(cat) > kMaxTagCategory) return AppError::validation("tag category is limited to 60 characters");
    // A blank category is stored as null, not as an empty string.
    if (!cat.empty()) category = std::move(cat);
  }

  auto saved = state.db.with([&](Connection& c) {
    // Names must be unique among tags ignoring case, where SQLite NOCASE folds only ASCII letters.
    // ?2 excludes the tag being updated, and for a new tag it is null, so every tag counts. This
    // check runs before the transaction opens.
    bool taken = c.scalar(std::string("SELECT EXISTS(SELECT 1 FROM ") + kTagKind.table +
                              " WHERE workspace_id = 'local' AND name = ?1 COLLATE NOCASE AND (?2 IS NULL OR id <> ?2))",
                          name, in.id) != 0;
    if (taken) fail(AppError::conflict("a collection with this name already exists"));
    Transaction tx(c);
    std::string id;
    if (!in.id) {
      id = new_uuid_v7();
      c.execute("INSERT INTO tags(id, workspace_id, name, color, category, created_at) VALUES(?1, 'local', ?2, ?3, ?4, ?5)",
                id, name, color, category, now);
    } else {
      id = *in.id;
      // Only an update's id is validated; a new tag gets a fresh UUIDv7 instead.
      unwrap_or_fail(validate_id(id));
      // An update that matches no row, whether the id is unknown or from another workspace, fails
      // as not found, and nothing is audited.
      if (c.execute("UPDATE tags SET name = ?1, color = ?2, category = ?3 WHERE id = ?4 AND workspace_id = 'local'",
                    name, color, category, id) == 0)
        fail(AppError::not_found());
    }
    audit(c, "tag.saved", kTagKind.word, id, now, nlohmann::json::object());
    tx.commit();
    return id;
  });
  if (!saved.ok()) return saved.error();
  // The saved tag is read back in a separate read so the result carries its usage count.
  return get_tag(saved.value());
}

Result<void> CollectionsService::delete_tag(const EntityActionInput& in) {
  PV_TRY_VOID(validate_id(in.id));
  if (!in.confirmed) return AppError::validation("destructive operation requires confirmation");
  PV_TRY_VOID(state.db.with([&](Connection& c) {
    // Checking existence first makes an unknown tag fail before any membership batch runs.
    if (c.scalar("SELECT EXISTS(SELECT 1 FROM tags WHERE id = ?1 AND workspace_id = 'local')", in.id) == 0)
      fail(AppError::not_found());
  }));
  // A tag every contact carries has a million memberships: they go first, in
  // batches, while the tag stays. A run stopped part way leaves the tag with
  // fewer members, and deleting it again takes the rest. Each batch writes
  // what it removed in its own commit, so that after a kill at any moment the
  // audit holds every membership that is gone, once.
  auto members = PV_TRY(delete_owned_rows_in_batches(
      state, kTagKind.membership_table, kTagKind.key_column, "contact_id", in.id,
      [&](Connection& c, int64_t removed) {
        // A batch that removed nothing writes no audit event.
        if (removed > 0)
          audit(c, "tag.membership_remove", kTagKind.word, in.id, state.now_ms(), nlohmann::json{{"affected", removed}});
      }));
  // When the batches stop early, the tag row stays with its remaining members and the caller is
  // told to repeat the delete.
  if (members.end == BatchedEnd::Stopped)
    return AppError::internal("Deleting the tag stopped because Parlivo is closing; delete it again to finish.");
  int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) {
    Transaction tx(c);
    // Zero rows here means the tag vanished after the existence check, and the deletion is
    // reported as not found.
    if (c.execute("DELETE FROM tags WHERE id = ?1 AND workspace_id = 'local'", in.id) == 0) fail(AppError::not_found());
    audit(c, "tag.deleted", kTagKind.word, in.id, now, nlohmann::json::object());
    tx.commit();
  });
}

Result<MembershipResult> CollectionsService::change_tag_membership(const MembershipInput& in) {
  return change_membership(kTagKind, in);
}

Result<CollectionPage<CollectionContactDto>> CollectionsService::list_tag_contacts(const CollectionContactsQuery& q) {
  return list_members(kTagKind, q);
}

Result<MembershipResult> CollectionsService::change_membership(const CollectionKind& kind, const MembershipInput& in) {
  PV_TRY_VOID(validate_id(in.collection_id));
  if (in.contact_ids.empty() || in.contact_ids.size() > kMaxMembershipIds)
    return AppError::validation("membership changes require 1 to 500 contacts");
  // Duplicates are dropped, keeping first-seen order. ids and seen view strings in in.contact_ids,
  // which stays alive for the whole call.
  std::vector<std::string_view> ids;
  std::unordered_set<std::string_view> seen;
  for (const std::string& id : in.contact_ids) {
    // Every id is validated before the confirmation and action checks, so a bad id is reported
    // first.
    PV_TRY_VOID(validate_id(id));
    if (seen.insert(id).second) ids.push_back(id);
  }
  if (!in.confirmed) return AppError::validation("bulk membership change requires confirmation");
  bool add = in.action == "add";
  // Only "add" and "remove" are accepted, and the same string later forms the audit event type.
  if (!add && in.action != "remove") return AppError::validation("unsupported membership action");
  int64_t now = state.now_ms();

  return state.db.with([&](Connection& c) {
    // An unknown collection fails before the transaction. All membership writes then share one
    // transaction, so they apply all or none.
    bool exists = c.scalar(std::string("SELECT EXISTS(SELECT 1 FROM ") + kind.table +
                               " WHERE id = ?1 AND workspace_id = 'local')",
                           in.collection_id) != 0;
    if (!exists) fail(AppError::not_found());
    Transaction tx(c);
    auto live = c.prepare(
        "SELECT EXISTS(SELECT 1 FROM contacts WHERE id = ?1 AND workspace_id = 'local' AND deleted_at IS NULL)");
    // INSERT OR IGNORE leaves an existing membership alone, and deleting an absent one removes
    // nothing, so c.changes() counts only real changes. Adding three ids where one is already a
    // member and one is trashed gives affected 1.
    std::string write_sql =
        add ? std::string("INSERT OR IGNORE INTO ") + kind.membership_table + "(" + kind.key_column + ", contact_id, " +
                  kind.time_column + ") VALUES(?1, ?2, ?3)"
            : std::string("DELETE FROM ") + kind.membership_table + " WHERE " + kind.key_column +
                  " = ?1 AND contact_id = ?2";
    auto write = c.prepare(write_sql);
    MembershipResult result;
    for (std::string_view id : ids) {
      // Both prepared statements are reused for every id, so each is reset before being bound
      // again.
      live.reset();
      live.bind_all(id);
      // Trashed, unknown and other-workspace contacts are skipped without an error.
      if (!live.step() || live.i64(0) == 0) continue;
      write.reset();
      write.bind(1, in.collection_id).bind(2, id);
      if (add) write.bind(3, now);
      write.run();
      result.affected += c.changes();
    }
    // The event type is the kind's word plus ".membership_add" or ".membership_remove", e.g.
    // "tag.membership_add", and it is written even when affected is 0.
    audit(c, std::string(kind.word) + ".membership_" + in.action, kind.word, in.collection_id, now,
          nlohmann::json{{"affected", result.affected}});
    tx.commit();
    return result;
  });
}

Result<CollectionPage<CollectionContactDto>> CollectionsService::list_members(const CollectionKind& kind,
                                                                             const CollectionContactsQuery& q) {
  // A bad collection id gets the same generic bounds message as bad paging or an overlong search.
  if (!validate_id(q.collection_id).ok() || q.page < 1 || q.page_size < 1 || q.page_size > 100 || count_chars(q.search) > collections::kMaxSearchLength)
    return AppError::validation("contact query bounds are invalid");
  std::string pattern = like_pattern(q.search);
  // A member is found by a piece of a phone number too, as typed or by its
  // digits, as the contact list finds it.
  std::string digits = contacts::phone_digit_pattern(trim_unicode(q.search));
  // The count and the page share this filter, so both see the same rows. A row needs the member
  // link, a contact not in the trash, and a match on name, company, or a phone identifier's raw
  // value (?2) or normalized value against the digit pattern (?3).
  std::string filter = std::string(" FROM ") + kind.membership_table + " r JOIN contacts c ON c.id = r.contact_id WHERE r." +
                       kind.key_column +
                       " = ?1 AND c.deleted_at IS NULL AND (c.display_name LIKE ?2 ESCAPE '\\' "
                       "OR coalesce(c.company, '') LIKE ?2 ESCAPE '\\' "
                       "OR EXISTS(SELECT 1 FROM contact_identifiers fi WHERE fi.contact_id = c.id AND "
                       "fi.identifier_type = 'phone' AND (fi.raw_value LIKE ?2 ESCAPE '\\' OR fi.normalized_value LIKE ?3)))";
  return state.db.read([&](Connection& c) {
    CollectionPage<CollectionContactDto> page;
    page.page = q.page;
    page.page_size = q.page_size;
    page.total = c.scalar("SELECT count(*)" + filter, q.collection_id, pattern, digits);
    // Cut the page first, then look up one phone for each of its rows only.
    auto st = c.prepare(
        "WITH page AS (SELECT c.id, c.display_name, c.company, c.consent_state" + filter +
        " ORDER BY c.display_name COLLATE NOCASE, c.id LIMIT ?4 OFFSET ?5) "
        "SELECT p.id, p.display_name, p.company, "
        "(SELECT ci.raw_value FROM contact_identifiers ci WHERE ci.contact_id = p.id AND ci.identifier_type = 'phone' "
        " ORDER BY ci.is_primary DESC, ci.created_at ASC, ci.id ASC LIMIT 1), p.consent_state "
        "FROM page p ORDER BY p.display_name COLLATE NOCASE, p.id");
    // The page binds ?4 as size and ?5 as offset. Each row's phone is its primary phone if any,
    // else the oldest, else the lowest id, and null when the contact has none.
    st.bind_all(q.collection_id, pattern, digits, q.page_size, paging::offset(q.page, q.page_size));
    while (st.step()) page.data.push_back(map_collection_contact(st));
    return page;
  });
}
