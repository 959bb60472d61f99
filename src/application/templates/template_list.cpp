// Listing, archiving and the local deletion of message templates.
#include <algorithm>

#include "application/templates/template_rows.h"
#include "application/templates/template_service.h"
#include "common/text_rules.h"
#include "common/unicode_text.h"
#include "common/paging.h"

namespace TemplateService {

namespace {

// Shared guard for archive and delete: kind must be "template", the id must pass validate_id, and
// the action must be confirmed. Only the message for a missing confirmation differs between the
// two actions.
Result<void> check_action(const ReplyTemplateActionInput& in, const char* unconfirmed) {
  if (in.kind != "template") return AppError::validation("invalid template kind");
  PV_TRY_VOID(validate_id(in.id));
  if (!in.confirmed) return AppError::validation(unconfirmed);
  return {};
}

// Binds the filter's values in the order the filter text names them.
struct Filter {
  // A WHERE clause with positional "?" markers; params holds one value per marker, in the order
  // the markers appear.
  std::string sql;
  std::vector<std::string> params;
  void bind(Statement& st) const {
    // Markers are bound from 1, so the caller binds any further values from params.size()+1
    // onward.
    for (size_t i = 0; i < params.size(); ++i) st.bind(static_cast<int>(i + 1), params[i]);
  }
};

}  // namespace

// Validates the query and builds one Filter. Then, in one read, it gets the total, the page's rows
// and the category list.
Result<ReplyTemplatePage> list(AppState& state, const ReplyTemplateQuery& q) {
  if (q.kind != "template") return AppError::validation("invalid template kind");
  if (q.account_id && (is_blank(*q.account_id) || count_chars(*q.account_id) > 100))
    return AppError::validation("invalid template identifier");
  // page starts at 1; page_size is from 1 to 50.
  if (q.page < 1 || q.page_size < 1 || q.page_size > 50) return AppError::validation("invalid template page");
  std::string search = q.search ? trim_unicode(*q.search) : std::string();
  if (count_chars(search) > 100) return AppError::validation("template search is too long");
  std::optional<std::string> category;
  // A blank category means no category filter.
  if (q.category && !is_blank(*q.category)) category = trim_unicode(*q.category);
  if (category && count_chars(*category) > 80) return AppError::validation("template category is too long");

  Filter f;
  f.sql = "WHERE r.workspace_id='local'";
  if (!q.include_archived) f.sql += " AND r.archived_at IS NULL";
  if (q.account_id) {
    // The account filter also keeps templates bound to no account.
    f.sql += " AND (r.account_id=? OR r.account_id IS NULL)";
    f.params.push_back(*q.account_id);
  }
  if (category) {
    f.sql += " AND r.category=? COLLATE NOCASE";
    f.params.push_back(*category);
  }
  if (!search.empty()) {
    // The search is escaped with text::escape_like, read with a backslash as the escape character,
    // and wrapped in % for a substring match. It is bound three times, once per column.
    std::string pattern = "%" + text::escape_like(search) + "%";
    f.sql += " AND (r.category LIKE ? ESCAPE '\\' OR r.body LIKE ? ESCAPE '\\' OR r.name LIKE ? ESCAPE '\\')";
    for (int i = 0; i < 3; ++i) f.params.push_back(pattern);
  }

  return state.db.read([&](Connection& c) -> Result<ReplyTemplatePage> {
    ReplyTemplatePage page;
    page.page = q.page;
    page.page_size = q.page_size;
    if (search.empty()) {
      {
        auto st = c.cached("SELECT count(*) FROM message_templates r " + f.sql);
        f.bind(st);
        // The count uses the same filter as the page, so total matches the rows that paging runs
        // over.
        page.total = st.step() ? st.i64(0) : 0;
      }
      // The page's ids are ordered on the narrow rows of the browse index; only
      // the page's own rows are then read whole.
      auto st = c.cached(templates::template_select() + "WHERE r.id IN (SELECT r.id FROM message_templates r " + f.sql +
                         " ORDER BY r.updated_at DESC, r.id DESC LIMIT ? OFFSET ?) ORDER BY r.updated_at DESC, r.id DESC");
      f.bind(st);
      // e.g. with an account filter and a category filter, params holds 2 values, so LIMIT binds
      // at 3 and OFFSET at 4.
      int next = static_cast<int>(f.params.size()) + 1;
      st.bind(next, static_cast<int64_t>(q.page_size));
      st.bind(next + 1, paging::offset(q.page, q.page_size));
      while (st.step()) page.data.push_back(PV_TRY(templates::map_item(st, q.kind)));
    } else {
      // A text search reads every row's texts: do it once, keeping only the
      // order keys of the matches, then read the page's rows by id.
      std::vector<std::pair<int64_t, std::string>> hits;
      {
        // Only updated_at and id of each match are read; full rows are read later for the page
        // alone.
        auto st = c.cached("SELECT r.updated_at, r.id FROM message_templates r " + f.sql);
        f.bind(st);
        while (st.step()) hits.emplace_back(st.i64(0), st.text(1));
      }
      page.total = static_cast<int64_t>(hits.size());
      const paging::Slice shown = paging::slice(hits.size(), q.page, q.page_size);
      if (shown.begin < shown.end) {
        // The same order as the SQL branch: updated_at descending, then id descending.
        auto newer = [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second > b.second; };
        const size_t end = shown.end;
        // nth_element moves the newest `end` hits to the front, unordered, so only those are
        // sorted. If the page ends at index 40 out of 500 matches, just the first 40 are sorted.
        if (end < hits.size()) std::nth_element(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(end), hits.end(), newer);
        std::sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(end), newer);
        auto st = c.cached(templates::template_select() + "WHERE r.id=?1");
        for (size_t i = shown.begin; i < end; ++i) {
          st.bind(1, hits[i].second);
          if (st.step()) page.data.push_back(PV_TRY(templates::map_item(st, q.kind)));
          // reset lets the cached statement be bound to the next id. An id whose row is not found
          // is left out of the page.
          st.reset();
        }
      }
    }
    {
      // Categories come from non-archived templates and follow only the account filter, not
      // include_archived, the search or the category filter. Blank categories are dropped; at most
      // 100, in NOCASE order.
      std::string sql = "SELECT DISTINCT category FROM message_templates WHERE workspace_id='local' AND archived_at IS NULL";
      if (q.account_id) sql += " AND (account_id=?1 OR account_id IS NULL)";
      sql += " AND category IS NOT NULL AND length(trim(category))>0 ORDER BY category COLLATE NOCASE LIMIT 100";
      auto st = c.cached(sql);
      if (q.account_id) st.bind(1, *q.account_id);
      while (st.step()) page.categories.push_back(st.text(0));
    }
    return page;
  });
}

// Only a template not yet archived can be archived, so a second archive gives NOT_FOUND.
// updated_at is set to the archive time, and the template is returned through get.
Result<ReplyTemplateDto> archive(AppState& state, const ReplyTemplateActionInput& in) {
  PV_TRY_VOID(check_action(in, "archiving a template requires confirmation"));
  int64_t now = state.now_ms();
  PV_TRY_VOID(state.db.with([&](Connection& c) -> Result<void> {
    Transaction tx(c);
    if (c.execute("UPDATE message_templates SET archived_at=?1,updated_at=?1 WHERE id=?2 AND workspace_id='local' "
                  "AND archived_at IS NULL",
                  now, in.id) == 0)
      return AppError::not_found();
    insert_audit(c, "message_template.archived", "template", in.id, now);
    tx.commit();
    return {};
  }));
  return get(state, in.kind, in.id);
}

// Removes the row for good, with its audit row in the same transaction; NOT_FOUND when no row
// matched.
Result<void> delete_template(AppState& state, const ReplyTemplateActionInput& in) {
  PV_TRY_VOID(check_action(in, "permanently deleting a template requires confirmation"));
  int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) -> Result<void> {
    Transaction tx(c);
    if (c.execute("DELETE FROM message_templates WHERE id=?1 AND workspace_id='local'", in.id) == 0)
      return AppError::not_found();
    insert_audit(c, "message_template.deleted", "template", in.id, now);
    tx.commit();
    return {};
  });
}

}  // namespace TemplateService
