/*
 * Returns the id of the local lead source whose name matches ignoring case, archived ones
 * included. When none matches, it inserts an active, non-built-in source under a fresh UUIDv7 and
 * returns that id.
 */
#include "application/lead_capture/lead_source_lookup.h"

#include "common/uuid.h"

namespace lead_capture {

std::string find_or_create_source_by_name(Connection& c, const std::string& name, int64_t now) {
  {
    auto st = c.cached("SELECT id FROM lead_sources WHERE workspace_id='local' AND lower(name)=lower(?1) LIMIT 1");
    st.bind(1, name);
    if (st.step()) return st.text(0);
  }
  std::string id = new_uuid_v7();
  c.execute_cached("INSERT INTO lead_sources(id,workspace_id,name,is_builtin,created_at) VALUES(?1,'local',?2,0,?3)", id, name,
            now);
  return id;
}

}  // namespace lead_capture
