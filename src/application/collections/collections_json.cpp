#include "application/collections/collections_types.h"

ojson to_json(const TagDto& t) {
  return ojson{{"id", t.id},
               {"name", t.name},
               {"color", t.color},
               {"category", t.category ? ojson(*t.category) : ojson(nullptr)},
               {"usageCount", t.usage_count},
               {"createdAt", t.created_at}};
}

ojson to_json(const CollectionContactDto& c) {
  return ojson{{"id", c.id},
               {"displayName", c.display_name},
               {"company", c.company ? ojson(*c.company) : ojson(nullptr)},
               {"phone", c.phone ? ojson(*c.phone) : ojson(nullptr)},
               {"consentState", c.consent_state}};
}

ojson to_json(const MembershipResult& r) { return ojson{{"affected", r.affected}}; }
