/*
 * Plain data for tag and membership commands: the inputs the service reads, the rows it returns,
 * and a page wrapper. The page's to_json turns each row into JSON through that row type's own
 * to_json overload and puts the array next to the paging numbers.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/strict_json.h"

struct SaveTagInput {
  std::optional<std::string> id;
  std::string name;
  std::string color;
  std::optional<std::string> category;
};

struct CollectionQuery {
  std::string search;
  bool include_archived = false;  // tags have no archived state
  int64_t page = 1;
  int64_t page_size = 25;
};

struct CollectionContactsQuery {
  std::string collection_id;
  std::string search;
  int64_t page = 1;
  int64_t page_size = 25;
};

struct MembershipInput {
  std::string collection_id;
  std::vector<std::string> contact_ids;
  std::string action;
  bool confirmed = false;
};

// Adds every active contact that a contact-list search finds (all of them for
// an empty search), so a whole imported book can be tagged in one step.
struct MatchingMembershipInput {
  std::string collection_id;
  std::string search;
  // Must be true, or add_matching_contacts_to_tag returns a validation error; that check comes
  // after the search is planned, so a bad search is reported first.
  bool confirmed = false;
};

struct EntityActionInput {
  std::string id;
  bool confirmed = false;
};

struct TagDto {
  std::string id;
  std::string name;
  std::string color;
  std::optional<std::string> category;
  int64_t usage_count = 0;
  int64_t created_at = 0;
};

struct CollectionContactDto {
  std::string id;
  std::string display_name;
  std::optional<std::string> company;
  std::optional<std::string> phone;
  std::string consent_state;
};

template <class T>
struct CollectionPage {
  std::vector<T> data;
  int64_t page = 1;
  int64_t page_size = 25;
  int64_t total = 0;
};

struct MembershipResult {
  // For add all matching, the rows added by the batches that committed; contacts that were already
  // members are ignored by the insert and not counted.
  int64_t affected = 0;
};

ojson to_json(const TagDto& t);
ojson to_json(const CollectionContactDto& c);
ojson to_json(const MembershipResult& r);
// The call to_json(row) is unqualified, so each T needs a to_json overload visible here, as the
// three declared above are.
template <class T>
ojson to_json(const CollectionPage<T>& p) {
  ojson data = ojson::array();
  for (const T& row : p.data) data.push_back(to_json(row));
  // The keys are camelCase, so page_size is written as "pageSize".
  return ojson{{"data", std::move(data)}, {"page", p.page}, {"pageSize", p.page_size}, {"total", p.total}};
}
