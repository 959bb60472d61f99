/*
 * Plain records for the timeline: one input struct per note operation, a query with entity,
 * filter, limit and optional before-values, and a page of events that may each carry a note, with
 * to_json declared for the output records.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/strict_json.h"

struct NoteDto {
  std::string id;
  std::string entity_type;
  std::string entity_id;
  std::string note_type;
  std::string body;
  bool is_pinned = false;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  std::optional<int64_t> deleted_at;
};

struct CreateNoteInput {
  std::string entity_type;
  std::string entity_id;
  std::string note_type;
  std::string body;
  bool is_pinned = false;
};

struct UpdateNoteInput {
  std::string id;
  std::string note_type;
  std::string body;
};

struct NoteActionInput {
  std::string id;
  bool confirmed = false;
};

struct SetNotePinnedInput {
  std::string id;
  bool is_pinned = false;
};

struct TimelineQuery {
  std::string entity_type;
  std::string entity_id;
  std::string filter;
  std::optional<int64_t> before_occurred_at;
  std::optional<std::string> before_id;
  int64_t limit = 0;
};

struct TimelineEventDto {
  std::string id;
  std::string event_type;
  std::string group;
  std::optional<std::string> summary;
  int64_t occurred_at = 0;
  std::optional<NoteDto> note;
};

struct TimelinePage {
  std::vector<TimelineEventDto> data;
  bool has_more = false;
  /* These have the same types as TimelineQuery's before_occurred_at and before_id, so a page's
     values can be passed back in the next query. */
  std::optional<int64_t> next_before_occurred_at;
  std::optional<std::string> next_before_id;
};

ojson to_json(const NoteDto& n);
ojson to_json(const TimelineEventDto& e);
ojson to_json(const TimelinePage& p);
