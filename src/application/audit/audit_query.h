#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/strict_json.h"
#include "infrastructure/database/sqlite.h"

// What the audit log page asks for: a filter plus a page.
struct AuditQuery {
  std::string category = "all";
  std::string event_type;
  std::string actor_type;
  std::string search;
  std::optional<int64_t> from_at;
  std::optional<int64_t> to_at;
  int64_t page = 1;
  int64_t page_size = 50;
};

struct AuditMetadataDto {
  std::string key;
  std::string value;
};

// One audit row as the user sees it: the summary only as its redacted metadata.
struct AuditEventDto {
  std::string id;
  std::string category;
  std::string event_type;
  std::string entity_type;
  std::string entity_id;
  std::string actor_type;
  std::optional<std::string> actor_id;
  std::optional<std::string> actor_name;
  int64_t occurred_at = 0;
  std::vector<AuditMetadataDto> metadata;
};

struct AuditPageDto {
  std::vector<AuditEventDto> data;
  int64_t total = 0;
  int64_t page = 1;
  int64_t page_size = 50;
};

ojson to_json(const AuditEventDto& e);
ojson to_json(const AuditPageDto& p);

namespace audit {

// The category values a query may name ("all" included).
bool is_query_category(const std::string& category);

// The query's bounds; a validation error with the first that fails.
Result<void> validate_query(const AuditQuery& q);

// The filter values bound to the listing's statements.
struct FilterParameters {
  std::string category;
  std::string event_type;
  std::string actor_type;
  std::string search_pattern;  // LIKE pattern, "%%" when there is no search
};
FilterParameters parameters(const AuditQuery& q);

// Number of rows the filter matches. Throws DbError.
int64_t count_rows(Connection& c, const AuditQuery& q);

// The matching rows, newest first (ties by id, greatest first). Throws DbError.
std::vector<AuditEventDto> query_rows(Connection& c, const AuditQuery& q, int64_t limit, int64_t offset);

// The allow-listed keys of a stored summary with plain values, in key order,
// at most twelve, each value cut to 120 characters.
std::vector<AuditMetadataDto> safe_metadata(const std::string& summary_json);
bool safe_metadata_key(const std::string& key);

}  // namespace audit
