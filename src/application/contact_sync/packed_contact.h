#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "application/contact_sync/snapshot_types.h"

// A contact of a snapshot kept between passes in one short string instead of
// two dozen: a whole book of them costs a few tens of megabytes, where the
// record form costs near a kilobyte per contact before any text. Two packed
// contacts are equal exactly when the contacts are.
namespace contact_sync {

std::string pack_contact(const SyncContact& c);
// `out` takes the contact back, its strings keeping their storage.
void unpack_contact(std::string_view packed, SyncContact& out);

// The members a contact keeps from the snapshot whatever the contact book
// says (this application has no place for them), read without unpacking.
struct PortableFields {
  std::string_view telegram_username, telegram_user_id;
  std::optional<int64_t> payment_terms_days;
};
PortableFields packed_portable(std::string_view packed);

}  // namespace contact_sync
