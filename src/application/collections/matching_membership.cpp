// Adding every contact a search finds to a tag: the tag dialog's "add all
// matching", for books far larger than a page of selected ids.
#include <algorithm>
#include <vector>

#include "application/audit/audit_writer.h"
#include "application/collections/collection_rules.h"
#include "application/collections/collections_service.h"
#include "application/contacts/contact_list_query.h"

namespace {

// The members-to-be are the active contacts of the local workspace; the same
// set the contact list shows in its active view.
constexpr const char* kActiveContact = "c.workspace_id = 'local' AND c.archived_at IS NULL AND c.deleted_at IS NULL";

}  // namespace

Result<MembershipResult> CollectionsService::add_matching_contacts_to_tag(const MatchingMembershipInput& in) {
  PV_TRY_VOID(collections::validate_id(in.collection_id));
  // The search is read exactly as the contact list reads it (its limits and
  // errors too), so "add all matching" adds what the list showed.
  contacts::ContactQuery query;
  query.search = in.search;
  query.lifecycle_state = "active";
  contacts::ListPlan plan = PV_TRY(contacts::plan_contact_list(query));
  if (!in.confirmed) return AppError::validation("bulk membership change requires confirmation");
  int64_t now = state.now_ms();

  return state.db.with([&](Connection& c) {
    Transaction tx(c);
    bool exists = c.scalar("SELECT EXISTS(SELECT 1 FROM tags WHERE id = ?1 AND workspace_id = 'local')",
                           in.collection_id) != 0;
    if (!exists) fail(AppError::not_found());
    MembershipResult result;
    if (!plan.search_present) {
      result.affected = c.execute(std::string("INSERT OR IGNORE INTO contact_tags(tag_id, contact_id, created_at) "
                                              "SELECT ?1, c.id, ?2 FROM contacts c WHERE ") +
                                      kActiveContact,
                                  in.collection_id, now);
    } else {
      // The hits are read inside this transaction, so what is added is what
      // the search finds at the moment of the change.
      std::vector<int64_t> rowids;
      Statement found = c.prepare(contacts::search_hits_sql(plan, true));
      found.bind(5, plan.fts).bind(6, plan.digit_pattern).bind(7, plan.raw_pattern);
      if (!plan.identifier_fragments.empty()) found.bind(13, plan.identifier_fragments);
      while (found.step()) rowids.push_back(found.i64(0));
      std::sort(rowids.begin(), rowids.end());
      rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
      if (!rowids.empty())
        result.affected = c.execute(std::string("INSERT OR IGNORE INTO contact_tags(tag_id, contact_id, created_at) "
                                                "SELECT ?1, c.id, ?2 FROM json_each(?3) h "
                                                "CROSS JOIN contacts c ON c.rowid = h.value WHERE ") +
                                        kActiveContact,
                                    in.collection_id, now, contacts::hits_json(rowids));
    }
    AuditEvent e;
    e.event_type = "tag.membership_add";
    e.entity_type = kTagKind.word;
    e.entity_id = in.collection_id;
    e.occurred_at = now;
    e.summary = nlohmann::json{{"affected", result.affected}};
    write_audit(c, e);
    tx.commit();
    return result;
  });
}
