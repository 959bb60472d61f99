// Duplicate review: pairs of live contacts that share a phone or an e-mail.
#include "application/imports/import_service.h"
#include "common/paging.h"

namespace imports {

namespace {

// Every pair once (smaller id first); a pair sharing both a phone and an
// e-mail is a "phone" pair ('phone' > 'email', hence max()).
constexpr const char* kPairs =
    "WITH candidates AS ("
    " SELECT a.contact_id AS first_id, b.contact_id AS second_id, 'phone' AS identity_type"
    " FROM contact_identifiers a"
    " JOIN contact_identifiers b ON b.normalized_value = a.normalized_value"
    "  AND b.identifier_type = a.identifier_type AND b.contact_id > a.contact_id"
    " JOIN contacts ca ON ca.id = a.contact_id JOIN contacts cb ON cb.id = b.contact_id"
    " WHERE a.identifier_type = 'phone' AND ca.workspace_id = 'local' AND cb.workspace_id = ca.workspace_id"
    "  AND ca.deleted_at IS NULL AND ca.merged_into_contact_id IS NULL"
    "  AND cb.deleted_at IS NULL AND cb.merged_into_contact_id IS NULL"
    " UNION ALL"
    " SELECT a.id, b.id, 'email' FROM contacts a"
    " JOIN contacts b ON b.workspace_id = a.workspace_id AND lower(trim(b.email)) = lower(trim(a.email))"
    "  AND b.email IS NOT NULL AND trim(b.email) <> '' AND b.deleted_at IS NULL"
    "  AND b.merged_into_contact_id IS NULL AND b.id > a.id"
    " WHERE a.workspace_id = 'local' AND a.email IS NOT NULL AND trim(a.email) <> ''"
    "  AND a.deleted_at IS NULL AND a.merged_into_contact_id IS NULL"
    "), pairs AS ("
    " SELECT first_id, second_id, max(identity_type) AS identity_type FROM candidates GROUP BY first_id, second_id"
    "), shown AS ("
    " SELECT p.first_id, p.second_id, p.identity_type,"
    "  CASE p.identity_type WHEN 'phone' THEN coalesce((SELECT ci.raw_value FROM contact_identifiers ci"
    "   WHERE ci.contact_id = p.first_id AND ci.identifier_type = 'phone'"
    "   ORDER BY ci.is_primary DESC, ci.created_at ASC LIMIT 1), '')"
    "  ELSE (SELECT lower(trim(c.email)) FROM contacts c WHERE c.id = p.first_id) END AS identity_display"
    " FROM pairs p) ";

// Loads one side of a pair. The phone shown is the primary one, otherwise the earliest created.
// Tags come back joined with '||' and are split below.
ojson duplicate_contact(Connection& c, const std::string& id) {
  auto st = c.prepare(
      "SELECT c.id,c.display_name,(SELECT ci.raw_value FROM contact_identifiers ci WHERE ci.contact_id=c.id "
      "AND ci.identifier_type='phone' ORDER BY ci.is_primary DESC, ci.created_at ASC LIMIT 1),c.email,c.company,"
      "(SELECT group_concat(t.name,'||') FROM contact_tags ct JOIN tags t ON t.id=ct.tag_id WHERE ct.contact_id=c.id) "
      "FROM contacts c WHERE c.id=?1");
  st.bind_all(id);
  // A contact row that is not found ends the request with a database error instead of a
  // half-filled pair.
  if (!st.step()) fail(AppError::database("the duplicate contact is unavailable"));
  ojson tags = ojson::array();
  std::string joined = st.opt_text(5).value_or("");
  size_t start = 0;
  // Splits on "||" and skips empty pieces. For "a||b": the first pass finds end 1 and takes "a";
  // start becomes 3, no separator follows, so end is 4 and it takes "b"; start becomes 6 and the
  // loop stops. An empty string adds nothing.
  while (start <= joined.size()) {
    size_t end = joined.find("||", start);
    if (end == std::string::npos) end = joined.size();
    if (end > start) tags.push_back(joined.substr(start, end - start));
    start = end + 2;
  }
  return ojson{{"id", st.text(0)},
               {"displayName", st.text(1)},
               {"phone", or_null(st.opt_text(2))},
               {"email", or_null(st.opt_text(3))},
               {"company", or_null(st.opt_text(4))},
               {"tags", tags}};
}

}  // namespace

// Page size is limited to 1..50. The total and the page both come from the same kPairs common
// table expressions, so they count the same set of pairs.
Result<ojson> ImportService::duplicates(const DuplicateQuery& q) {
  if (q.page < 1 || q.page_size < 1 || q.page_size > 50) return AppError::validation("invalid duplicate page");
  return state_.db.with([&](Connection& c) {
    // The count is taken over pairs; shown has exactly one row per pair, so this total matches
    // what paging walks.
    int64_t total = c.scalar(std::string(kPairs) + "SELECT count(*) FROM pairs");
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> page;
    {
      // The ordering puts 'email' pairs before 'phone' pairs, and the two ids as final keys make
      // the order total, so OFFSET paging neither repeats nor skips a pair.
      auto st = c.prepare(std::string(kPairs) +
                          "SELECT first_id,second_id,identity_type,identity_display FROM shown "
                          "ORDER BY identity_type, identity_display, first_id, second_id LIMIT ?1 OFFSET ?2");
      // LIMIT takes the page size and OFFSET is derived from the page number by paging::offset.
      st.bind_all(q.page_size, paging::offset(q.page, q.page_size));
      while (st.step()) page.emplace_back(st.text(0), st.text(1), st.text(2), st.text(3));
    }
    ojson data = ojson::array();
    // The page statement's block has already ended; each pair then costs two further queries, one
    // per contact.
    for (const auto& [first, second, type, display] : page) {
      ojson first_dto = duplicate_contact(c, first);
      ojson second_dto = duplicate_contact(c, second);
      data.push_back(
          ojson{{"identityType", type}, {"identityDisplay", display}, {"first", first_dto}, {"second", second_dto}});
    }
    // Besides data and total, the response returns the requested page and pageSize.
    return ojson{{"data", data}, {"total", total}, {"page", q.page}, {"pageSize", q.page_size}};
  });
}

}  // namespace imports
