// The contact timeline: one page of the merged events of a contact, newest
// first, with a keyset cursor (occurred_at, id).
#include <string>

#include "application/timeline/note_rules.h"
#include "application/timeline/timeline_service.h"

namespace {

// This bounds the page size the caller asks for. The query itself asks for one row more.
constexpr int64_t kMaxLimit = 100;

// Apart from "all", these are the group words of the branches; "crm" selects both the tag and the
// deal-stage branches.
bool is_filter(const std::string& f) {
  return f == "all" || f == "note" || f == "crm" || f == "task" || f == "consent" || f == "campaign" || f == "audit";
}

// SQL fragments for one event source. branch_sql splices them unescaped into a single query, so
// they must stay constant text.
struct Branch {
  const char* group;       // the group word of the events
  const char* event_id;    // the event id; orders like the source key within one contact
  const char* event_type;  // the dotted event type
  const char* summary;     // display text or NULL
  const char* occurred;    // the sort time
  const char* order;       // the source's own order, matching (occurred, event_id) descending
  const char* from;        // FROM ... WHERE <scope>
  bool note = false;
};

// Each branch reads at most :limit rows past the cursor in its own index order,
// so a page never reads a contact's whole history; the outer query merges them.
const Branch kBranches[] = {
    {"note", "'note:' || n.id", "'note.' || n.note_type", "substr(n.body, 1, 180)", "n.updated_at",
     "n.updated_at DESC, n.id DESC",
     "FROM notes n WHERE n.workspace_id = 'local' AND n.entity_type = :entity_type AND n.entity_id = :entity_id "
     "AND n.deleted_at IS NULL",
     true},
    {"crm", "'tag:' || ct.contact_id || ':' || ct.tag_id", "'tag.added'", "t.name", "ct.created_at",
     "ct.created_at DESC, ct.tag_id DESC",
     "FROM contact_tags ct JOIN tags t ON t.id = ct.tag_id WHERE ct.contact_id = :contact_id"},
    {"campaign", "'campaign:' || cr.id", "'campaign.' || cr.status", "c.name",
     "coalesce(cr.replied_at, cr.sent_at, c.updated_at)",
     "coalesce(cr.replied_at, cr.sent_at, c.updated_at) DESC, cr.id DESC",
     "FROM campaign_recipients cr JOIN campaigns c ON c.id = cr.campaign_id WHERE cr.contact_id = :contact_id "
     "AND c.archived_at IS NULL"},
    {"crm", "'stage:' || h.id", "'deal.stage_changed'", "d.title || ' \xC2\xB7 ' || s.name", "h.changed_at",
     "h.changed_at DESC, h.id DESC",
     "FROM deal_stage_history h JOIN deals d ON d.id = h.deal_id JOIN pipeline_stages s ON s.id = h.to_stage_id "
     "WHERE d.contact_id = :contact_id"},
    {"task", "'task:' || tk.id", "'task.' || tk.status", "tk.title", "tk.updated_at", "tk.updated_at DESC, tk.id DESC",
     "FROM tasks tk WHERE tk.contact_id = :contact_id AND tk.deleted_at IS NULL"},
    {"consent", "'consent:' || cs.id", "'consent.' || cs.state", "cs.source", "cs.recorded_at",
     "cs.recorded_at DESC, cs.id DESC", "FROM consent_records cs WHERE cs.contact_id = :contact_id"},
    {"audit", "'audit:' || a.id", "a.event_type", "NULL", "a.occurred_at", "a.occurred_at DESC, a.id DESC",
     "FROM audit_events a WHERE a.workspace_id = 'local' AND a.entity_type = :entity_type "
     "AND a.entity_id = :entity_id"},
};

// Each branch yields the same 13 columns: id, event_type, group_name, summary and occurred_at,
// then eight note columns. For non-note branches the note columns are NULL, so the UNION ALL lines
// up. A branch gives no rows unless the filter is 'all' or its own group.
std::string branch_sql(const Branch& b) {
  std::string occ = b.occurred;
  std::string note_cols = b.note ? "n.id, n.entity_type, n.entity_id, n.note_type, n.body, n.is_pinned, "
                                   "n.created_at, n.updated_at"
                                 : "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL";
  // The cursor keeps rows strictly after (before_at, before_id) in descending order. With cursor
  // (1000, 'task:b'), rows (999, any id) and (1000, 'task:a') pass, but (1000, 'task:c') does not.
  return std::string("SELECT * FROM (SELECT ") + b.event_id + " AS id, " + b.event_type + " AS event_type, '" +
         b.group + "' AS group_name, " + b.summary + " AS summary, " + occ + " AS occurred_at, " + note_cols + " " +
         b.from + " AND (:filter = 'all' OR :filter = '" + b.group + "')" +
         // The range term lets the index start at the cursor; the OR breaks ties by id.
         " AND " + occ + " <= coalesce(:before_at, 9223372036854775807)" + " AND (:before_at IS NULL OR " + occ +
         " < :before_at OR (" + occ + " = :before_at AND " + b.event_id + " < :before_id))" + " ORDER BY " + b.order +
         " LIMIT :limit)";
}

// Built once on first use. Each branch already caps itself at :limit, and the outer query merges
// them, reorders by (occurred_at, id) and caps again.
const std::string& timeline_sql() {
  static const std::string sql = [] {
    std::string events;
    for (const Branch& b : kBranches) {
      if (!events.empty()) events += " UNION ALL ";
      events += branch_sql(b);
    }
    return "SELECT * FROM (" + events + ") ORDER BY occurred_at DESC, id DESC LIMIT :limit";
  }();
  return sql;
}

// sqlite3_bind_parameter_index gives 0 for a name the statement lacks; such a value is simply not
// bound.
template <class T>
void bind_named(Statement& st, const char* name, const T& value) {
  int index = sqlite3_bind_parameter_index(st.raw(), name);
  if (index > 0) st.bind(index, value);
}

// Column 5 is n.id, non-null only for note rows. deleted_at is left empty because the note branch
// excludes deleted notes.
TimelineEventDto read_event(const Statement& st) {
  TimelineEventDto e{st.text(0), st.text(1), st.text(2), st.opt_text(3), st.i64(4), std::nullopt};
  if (!st.is_null(5)) {
    e.note = NoteDto{st.text(5),
                     st.opt_text(6).value_or(""),
                     st.opt_text(7).value_or(""),
                     st.opt_text(8).value_or(""),
                     st.opt_text(9).value_or(""),
                     st.opt_i64(10).value_or(0) != 0,
                     st.opt_i64(11).value_or(0),
                     st.opt_i64(12).value_or(0),
                     std::nullopt};
  }
  return e;
}

}  // namespace

Result<TimelinePage> TimelineService::list(const TimelineQuery& q) {
  PV_TRY_VOID(timeline::validate_scope(q.entity_type, q.entity_id));
  if (!is_filter(q.filter)) return AppError::validation("invalid timeline filter");
  if (q.limit < 1 || q.limit > kMaxLimit) return AppError::validation("invalid timeline page size");
  // A cursor needs both parts; one without the other is rejected rather than half-applied.
  if (q.before_occurred_at.has_value() != q.before_id.has_value())
    return AppError::validation("timeline cursor is incomplete");

  return state.db.read([&](Connection& c) {
    // Throws NotFound for an unknown contact, so a missing contact is an error rather than an
    // empty page.
    std::string contact_id = timeline::resolve_contact_id(c, q.entity_id);
    auto st = c.prepare(timeline_sql());
    bind_named(st, ":entity_type", q.entity_type);
    bind_named(st, ":entity_id", q.entity_id);
    bind_named(st, ":contact_id", contact_id);
    bind_named(st, ":filter", q.filter);
    bind_named(st, ":before_at", q.before_occurred_at);
    bind_named(st, ":before_id", q.before_id);
    // One extra row signals that more exist. With limit 25, 26 rows come back, are cut to 25 and
    // has_more is set.
    bind_named(st, ":limit", q.limit + 1);
    TimelinePage page;
    while (st.step()) page.data.push_back(read_event(st));
    if (static_cast<int64_t>(page.data.size()) > q.limit) {
      page.data.resize(static_cast<size_t>(q.limit));
      page.has_more = true;
      // The cursor is the last kept row, so the next call starts strictly after it.
      page.next_before_occurred_at = page.data.back().occurred_at;
      page.next_before_id = page.data.back().id;
    }
    return page;
  });
}
