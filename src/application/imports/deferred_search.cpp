#include "application/imports/deferred_search.h"

namespace imports {

DeferredSearchIndex::DeferredSearchIndex(Connection& c) : c_(c) {
  c_.execute_cached("INSERT INTO contact_search_deferrals(holder) VALUES('contact_import')");
}

void DeferredSearchIndex::keep_row() {
  for (auto& id : row_contacts_)
    if (contact_seen_.insert(id).second) contacts_.push_back(std::move(id));
  // The first write of an identifier in the batch knows what the index holds for it.
  for (auto& entry : row_identifiers_)
    if (identifier_seen_.insert(entry.first).second) identifiers_.push_back(std::move(entry));
  drop_row();
}

void DeferredSearchIndex::drop_row() {
  row_contacts_.clear();
  row_identifiers_.clear();
}

void DeferredSearchIndex::write() {
  // The same rows the contact triggers write: a live contact's row under its
  // rowid, none for an archived or trashed one. Single-row statements only, so
  // that none of them makes the module flush the terms pending so far.
  for (const auto& id : contacts_) {
    std::optional<int64_t> rowid;
    std::string title, subtitle, body;
    bool live = false;
    {
      auto st = c_.cached(
          "SELECT rowid,display_name,coalesce(email,''),"
          "trim(coalesce(first_name,'') || ' ' || coalesce(last_name,'') || ' ' || coalesce(job_title,'') || ' ' "
          "|| coalesce(company,'')),archived_at IS NULL AND deleted_at IS NULL FROM contacts WHERE id=?1");
      st.bind_all(id);
      if (st.step()) {
        rowid = st.i64(0);
        title = st.text(1);
        subtitle = st.text(2);
        body = st.text(3);
        live = st.boolean(4);
      }
    }
    if (!rowid) continue;
    c_.execute_cached("DELETE FROM search_index WHERE rowid=?1 AND entity_type='contact' AND entity_id=?2", *rowid,
                      id);
    if (live)
      c_.execute_cached(
          "INSERT INTO search_index(rowid,entity_type,entity_id,title,subtitle,body) VALUES(?1,'contact',?2,?3,?4,?5)",
          *rowid, id, title, subtitle, body);
  }
  // The identifier triggers: the old values out and the new ones in, only
  // when they changed.
  for (const auto& [rowid, before] : identifiers_) {
    std::optional<Indexed> now;
    {
      auto st = c_.cached("SELECT normalized_value,raw_value FROM contact_identifiers WHERE rowid=?1");
      st.bind_all(rowid);
      if (st.step()) now = Indexed{st.text(0), st.text(1)};
    }
    if (before && now && *before == *now) continue;
    if (before)
      c_.execute_cached(
          "INSERT INTO contact_identifier_fragments(contact_identifier_fragments,rowid,normalized_value,raw_value) "
          "VALUES('delete',?1,?2,?3)",
          rowid, before->first, before->second);
    if (now)
      c_.execute_cached(
          "INSERT INTO contact_identifier_fragments(rowid,normalized_value,raw_value) VALUES(?1,?2,?3)", rowid,
          now->first, now->second);
  }
  contacts_.clear();
  contact_seen_.clear();
  identifiers_.clear();
  identifier_seen_.clear();
  c_.execute_cached("DELETE FROM contact_search_deferrals WHERE holder='contact_import'");
}

}  // namespace imports
