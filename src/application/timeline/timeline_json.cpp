/*
 * Turns the timeline records into JSON with camelCase keys, writing empty optionals as null
 * through or_null. A page nests each event, and each event nests its note.
 */
#include "application/timeline/timeline_types.h"
#include "common/strict_json.h"


ojson to_json(const NoteDto& n) {
  return ojson{{"id", n.id},
               {"entityType", n.entity_type},
               {"entityId", n.entity_id},
               {"noteType", n.note_type},
               {"body", n.body},
               {"isPinned", n.is_pinned},
               {"createdAt", n.created_at},
               {"updatedAt", n.updated_at},
               {"deletedAt", or_null(n.deleted_at)}};
}

ojson to_json(const TimelineEventDto& e) {
  return ojson{{"id", e.id},
               {"eventType", e.event_type},
               {"group", e.group},
               {"summary", or_null(e.summary)},
               {"occurredAt", e.occurred_at},
               {"note", e.note ? to_json(*e.note) : ojson(nullptr)}};
}

ojson to_json(const TimelinePage& p) {
  ojson data = ojson::array();
  for (const auto& e : p.data) data.push_back(to_json(e));
  // Both cursor fields are null on the last page. Otherwise the caller sends them back as
  // before_occurred_at and before_id.
  return ojson{{"data", std::move(data)},
               {"hasMore", p.has_more},
               {"nextBeforeOccurredAt", or_null(p.next_before_occurred_at)},
               {"nextBeforeId", or_null(p.next_before_id)}};
}
