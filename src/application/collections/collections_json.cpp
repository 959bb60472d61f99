/*
 * Turns tag, member-contact and membership-result records into JSON objects with camelCase keys.
 * The optional category, company and phone pass through or_null.
 */
#include "application/collections/collections_types.h"
#include "common/strict_json.h"

ojson to_json(const TagDto& t) {
  return ojson{{"id", t.id},
               {"name", t.name},
               {"color", t.color},
               {"category", or_null(t.category)},
               {"usageCount", t.usage_count},
               {"createdAt", t.created_at}};
}

ojson to_json(const CollectionContactDto& c) {
  return ojson{{"id", c.id},
               {"displayName", c.display_name},
               {"company", or_null(c.company)},
               {"phone", or_null(c.phone)},
               {"consentState", c.consent_state}};
}

ojson to_json(const MembershipResult& r) { return ojson{{"affected", r.affected}}; }
