#pragma once
#include "application/core/app_state.h"
#include "application/collections/collection_kind.h"
#include "application/collections/collections_types.h"
#include "common/result.h"

// Tags and their members. The membership logic is written over a collection
// kind so that customer lists can share it; only tags are reachable by commands.
struct CollectionsService {
  AppState& state;

  Result<CollectionPage<TagDto>> list_tags(const CollectionQuery& query);
  Result<TagDto> get_tag(const std::string& id);
  Result<TagDto> save_tag(const SaveTagInput& input);
  Result<void> delete_tag(const EntityActionInput& input);
  Result<MembershipResult> change_tag_membership(const MembershipInput& input);
  Result<MembershipResult> add_matching_contacts_to_tag(const MatchingMembershipInput& input);
  Result<CollectionPage<CollectionContactDto>> list_tag_contacts(const CollectionContactsQuery& query);

  // The same operations for any collection kind.
  Result<MembershipResult> change_membership(const CollectionKind& kind, const MembershipInput& input);
  Result<CollectionPage<CollectionContactDto>> list_members(const CollectionKind& kind,
                                                             const CollectionContactsQuery& query);
};
