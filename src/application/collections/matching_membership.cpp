// Adding every contact a search finds to a tag: the tag dialog's "add all
// matching", for books far larger than a page of selected ids.
//
// A whole book (a million contacts) in one transaction would stop every save
// for the length of it, so the members are written in batches of contacts in
// the order of their id, each batch its own transaction, the writer released
// between two batches. In id order the membership's indexes (keyed on the
// contact id, or for the by-tag one on the tag and then the contact id) are
// filled from left to right instead of at random pages.
//
// A failure or a kill part-way keeps the batches already committed. Each batch
// writes its own audit row, saying what it added, in its own transaction: the
// audit then holds every membership that committed, whatever stops the run.
// Running the action again adds the rest, and a contact already a member is
// left as it is, so none is added (or audited) twice.
#include "application/collections/matching_membership.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "application/audit/audit_writer.h"
#include "application/collections/collection_rules.h"
#include "application/collections/collections_service.h"
#include "application/contacts/contact_list_query.h"
#include "common/kill_point.h"
#include "infrastructure/database/checkpoint_threshold.h"

namespace {

std::atomic<int64_t> g_batch_for_testing{0};

using Steady = std::chrono::steady_clock;

// The members-to-be are the active contacts of the local workspace; the same
// set the contact list shows in its active view.
const std::string kActiveContact = "c.workspace_id = 'local' AND c.archived_at IS NULL AND c.deleted_at IS NULL";
const std::string kInsertMember = "INSERT OR IGNORE INTO contact_tags(tag_id, contact_id, created_at) SELECT ?1, c.id, ?2 ";

// An empty search walks the contacts by id: a batch is the ids after the last
// one of the batch before, up to the id `size` contacts further on. The unary
// plus keeps the planner off the workspace indexes, which it prefers with the
// book's statistics: each batch would then read the active contacts of the
// whole book in name order to keep the ones of its range (a million index
// entries for a batch of ten thousand), where the primary key's index reads
// just the range, already in id order.
const std::string kBatchEndSql = "SELECT id FROM contacts WHERE id > ?1 ORDER BY id LIMIT 1 OFFSET ?2";
const std::string kRangeActive = " AND +c.workspace_id = 'local' AND c.archived_at IS NULL AND c.deleted_at IS NULL";
const std::string kAddRangeSql =
    kInsertMember + "FROM contacts c WHERE c.id > ?3 AND c.id <= ?4" + kRangeActive + " ORDER BY c.id";
const std::string kAddRestSql = kInsertMember + "FROM contacts c WHERE c.id > ?3" + kRangeActive + " ORDER BY c.id";
// A search's hits come as rowids already in id order; the join keeps the
// order of the list.
const std::string kAddHitsSql =
    kInsertMember + "FROM json_each(?3) h CROSS JOIN contacts c ON c.rowid = h.value WHERE " + kActiveContact;

// The rowids of the live contacts the search finds, in the order of their id.
// Read on a read connection: a broad search of a large book takes a while, and
// saves need not wait for it. Each batch checks again that a hit is active.
Result<std::vector<int64_t>> search_hits_in_id_order(AppState& state, const contacts::ListPlan& plan) {
  return state.db.read([&](Connection& c) {
    std::vector<int64_t> rowids;
    Statement found = c.prepare(contacts::search_hits_sql(plan, true));
    found.bind(5, plan.fts).bind(6, plan.digit_pattern).bind(7, plan.raw_pattern);
    if (!plan.identifier_fragments.empty()) found.bind(13, plan.identifier_fragments);
    while (found.step()) rowids.push_back(found.i64(0));
    std::sort(rowids.begin(), rowids.end());
    rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
    if (rowids.empty()) return rowids;
    Statement ordered =
        c.prepare("SELECT c.rowid FROM json_each(?1) h CROSS JOIN contacts c ON c.rowid = h.value ORDER BY c.id");
    ordered.bind_all(contacts::hits_json(rowids));
    rowids.clear();
    while (ordered.step()) rowids.push_back(ordered.i64(0));
    return rowids;
  });
}

int64_t first_batch_size() {
  int64_t fixed = g_batch_for_testing.load();
  return fixed > 0 ? fixed : collections::kMatchingFirstBatch;
}

// The next batch's size: the one that would have held the writer about the
// target time, at most twice or half the last one.
int64_t next_batch_size(int64_t size, double held_ms) {
  if (int64_t fixed = g_batch_for_testing.load(); fixed > 0) return fixed;
  double wanted = held_ms > 0 ? static_cast<double>(size) * (collections::kMatchingHoldMs / held_ms) : 2.0 * size;
  wanted = std::clamp(wanted, size / 2.0, size * 2.0);
  return std::clamp(static_cast<int64_t>(wanted), collections::kMatchingMinBatch, collections::kMatchingMaxBatch);
}

void audit_added(Connection& c, const std::string& tag_id, int64_t at, int64_t added) {
  AuditEvent e;
  e.event_type = "tag.membership_add";
  e.entity_type = kTagKind.word;
  e.entity_id = tag_id;
  e.occurred_at = at;
  e.summary = nlohmann::json{{"affected", added}};
  write_audit(c, e);
}

// Where the walk stands: the last contact id done (an empty search) or the
// number of hits done (a search).
struct Position {
  std::string after_id;
  size_t next_hit = 0;
};

struct BatchDone {
  int64_t added = 0;
  Position next;
  bool last = false;
};

}  // namespace

namespace collections {
void set_matching_batch_for_testing(int64_t contacts) { g_batch_for_testing.store(contacts); }
}  // namespace collections

Result<MembershipResult> CollectionsService::add_matching_contacts_to_tag(const MatchingMembershipInput& in) {
  PV_TRY_VOID(collections::validate_id(in.collection_id));
  // The search is read exactly as the contact list reads it (its limits and
  // errors too), so "add all matching" adds what the list showed.
  contacts::ContactQuery query;
  query.search = in.search;
  query.lifecycle_state = "active";
  contacts::ListPlan plan = PV_TRY(contacts::plan_contact_list(query));
  if (!in.confirmed) return AppError::validation("bulk membership change requires confirmation");
  const int64_t now = state.now_ms();

  std::vector<int64_t> hits;
  if (plan.search_present) hits = PV_TRY(search_hits_in_id_order(state, plan));

  MembershipResult result;  // what the committed batches added
  Position at;
  int64_t size = first_batch_size();
  bool first = true;
  // While the batches last, the log is copied back only once it holds
  // kMatchingWalBoundBytes: at the usual threshold nearly every other commit
  // copied it back and waited for the disk, doubling the time of the whole.
  // Whichever way the run ends, the usual threshold comes back and the log is
  // copied back once.
  std::optional<BoundedWalPass> bounded_wal;
  struct EndPass {
    AppState& state;
    std::optional<BoundedWalPass>& pass;
    ~EndPass() {
      if (pass) (void)state.db.with([&](Connection&) { pass.reset(); });
    }
  } end_pass{state, bounded_wal};
  for (;;) {
    if (!first && state.stopping.load(std::memory_order_relaxed))
      return AppError::internal(
          "Adding contacts to the tag stopped because Parlivo is closing; add all matching again to add the rest.");
    double held_ms = 0;  // the batch's own hold, not its wait for the writer
    auto batch = state.db.with([&](Connection& c) {
      const auto started = Steady::now();
      if (!bounded_wal) bounded_wal.emplace(c, collections::kMatchingWalBoundBytes);
      Transaction tx(c);
      // Checked in every batch: a tag deleted meanwhile takes its members
      // with it, and the rest are not added to nothing.
      if (c.scalar("SELECT EXISTS(SELECT 1 FROM tags WHERE id = ?1 AND workspace_id = 'local')", in.collection_id) == 0)
        fail(AppError::not_found());
      BatchDone done;
      done.next = at;
      if (!plan.search_present) {
        auto end = c.scalar_text(kBatchEndSql, at.after_id, size - 1);
        if (end) {
          done.added = c.execute(kAddRangeSql, in.collection_id, now, at.after_id, *end);
          done.next.after_id = *end;
        } else {
          done.added = c.execute(kAddRestSql, in.collection_id, now, at.after_id);
          done.last = true;
        }
      } else {
        size_t to = std::min(hits.size(), at.next_hit + static_cast<size_t>(size));
        std::vector<int64_t> part(hits.begin() + static_cast<std::ptrdiff_t>(at.next_hit),
                                  hits.begin() + static_cast<std::ptrdiff_t>(to));
        if (!part.empty()) done.added = c.execute(kAddHitsSql, in.collection_id, now, contacts::hits_json(part));
        done.next.next_hit = to;
        done.last = to == hits.size();
      }
      // A batch that added nothing has nothing to account for, unless it ends
      // a run that added nothing at all: the run is still on record, with 0.
      if (done.added > 0 || (done.last && result.affected == 0))
        audit_added(c, in.collection_id, state.now_ms(), done.added);
      tx.commit();
      held_ms = std::chrono::duration<double, std::milli>(Steady::now() - started).count();
      return done;
    });
    if (!batch) return batch.error();
    kill_point("bulk-batch-committed");
    first = false;
    result.affected += batch->added;
    at = batch->next;
    if (batch->last) return result;
    size = next_batch_size(size, held_ms);
    // Saves waiting for the writer go first.
    state.db.let_waiters_in();
  }
}
