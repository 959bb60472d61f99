#pragma once

// The names that bind the shared membership logic to one kind of collection.
// They are compile-time constants spliced into SQL text, never input.
struct CollectionKind {
  const char* word;              // audit entity type and event-type prefix
  const char* table;             // the collection table
  const char* membership_table;  // one row per member
  const char* key_column;        // the membership's collection column
  const char* time_column;       // when the member was added
};

inline constexpr CollectionKind kTagKind{"tag", "tags", "contact_tags", "tag_id", "created_at"};
inline constexpr CollectionKind kCustomerListKind{"customer_list", "customer_lists", "customer_list_members",
                                                  "list_id", "added_at"};
