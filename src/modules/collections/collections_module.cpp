// Tags and tag membership.
#include "application/collections/collections_service.h"
#include "commands/args.h"
#include "modules/module_registry.h"

namespace {

CommandOutcome list_tags(CommandContext& ctx, const Invoke& inv) {
  CollectionQuery q;
  // Every field has a default: search is "", includeArchived is false, page is 1 and pageSize is
  // 25. An empty query record therefore lists the first page of 25 tags with archived ones
  // excluded.
  if (auto e = read_record(inv, "query", "CollectionQuery", {"search", "includeArchived", "page", "pageSize"}, [&](Record& r) {
                                    q.search = r.str_or("search", "");
                                    q.include_archived = r.bool_or("includeArchived", false);
                                    q.page = r.i64_or("page", 1);
                                    q.page_size = r.i64_or("pageSize", 25);
                                  }))
    return *e;
  // Each command builds its own CollectionsService from the shared state for the length of the
  // call.
  return respond(CollectionsService{ctx.state}.list_tags(q),
                 [](const CollectionPage<TagDto>& p) { return to_json(p); });
}

CommandOutcome save_tag(CommandContext& ctx, const Invoke& inv) {
  SaveTagInput in;
  if (auto e = read_record(inv, "input", "SaveTagInput", {"id", "name", "color", "category"},
                                  [&](Record& r) {
                                    // id and category are optional, while name and color are
                                    // required.
                                    in.id = r.opt_str("id");
                                    in.name = r.str("name");
                                    in.color = r.str("color");
                                    in.category = r.opt_str("category");
                                  }))
    return *e;
  return respond(CollectionsService{ctx.state}.save_tag(in), [](const TagDto& t) { return to_json(t); });
}

CommandOutcome delete_tag(CommandContext& ctx, const Invoke& inv) {
  EntityActionInput in;
  if (auto e = read_record(inv, "input", "EntityActionInput", {"id", "confirmed"}, [&](Record& r) {
        in.id = r.str("id");
        // Both id and confirmed are required, so a delete request without a confirmed flag fails
        // at argument reading.
        in.confirmed = r.boolean("confirmed");
      }))
    return *e;
  return respond_void(CollectionsService{ctx.state}.delete_tag(in));
}

CommandOutcome change_tag_membership(CommandContext& ctx, const Invoke& inv) {
  MembershipInput in;
  if (auto e = read_record(inv, "input", "MembershipInput", {"collectionId", "contactIds", "action", "confirmed"}, [&](Record& r) {
                                    in.collection_id = r.str("collectionId");
                                    // contactIds is read as a list of strings. action and
                                    // confirmed are required alongside it.
                                    in.contact_ids = r.str_list("contactIds");
                                    in.action = r.str("action");
                                    in.confirmed = r.boolean("confirmed");
                                  }))
    return *e;
  return respond(CollectionsService{ctx.state}.change_tag_membership(in),
                 [](const MembershipResult& m) { return to_json(m); });
}

CommandOutcome add_matching_contacts_to_tag(CommandContext& ctx, const Invoke& inv) {
  MatchingMembershipInput in;
  if (auto e = read_record(inv, "input", "MatchingMembershipInput", {"collectionId", "search", "confirmed"}, [&](Record& r) {
        in.collection_id = r.str("collectionId");
        // search defaults to "", while collectionId and confirmed are required.
        in.search = r.str_or("search", "");
        in.confirmed = r.boolean("confirmed");
      }))
    return *e;
  return respond(CollectionsService{ctx.state}.add_matching_contacts_to_tag(in),
                 [](const MembershipResult& m) { return to_json(m); });
}

CommandOutcome list_tag_contacts(CommandContext& ctx, const Invoke& inv) {
  CollectionContactsQuery q;
  if (auto e = read_record(inv, "query", "CollectionContactsQuery", {"collectionId", "search", "page", "pageSize"}, [&](Record& r) {
                                    q.collection_id = r.str("collectionId");
                                    q.search = r.str_or("search", "");
                                    // Unlike list_tags, page and pageSize have no defaults here;
                                    // only search does.
                                    q.page = r.i64("page");
                                    q.page_size = r.i64("pageSize");
                                  }))
    return *e;
  return respond(CollectionsService{ctx.state}.list_tag_contacts(q),
                 [](const CollectionPage<CollectionContactDto>& p) { return to_json(p); });
}

}  // namespace

void register_collections(ModuleRegistry& r) {
  // Each command is registered with default options except add_matching_contacts_to_tag.
  r.add("list_tags", list_tags);
  r.add("save_tag", save_tag);
  r.add("delete_tag", delete_tag);
  r.add("change_tag_membership", change_tag_membership);
  // Over a large book this writes for seconds (in batches, between which saves
  // get the writer): it takes a background lane, not one of the ordinary ones.
  r.add("add_matching_contacts_to_tag", add_matching_contacts_to_tag, {.background = true});
  r.add("list_tag_contacts", list_tag_contacts);
}
