// Fuzz target of the snapshot reader: any bytes. The reader must end with a
// snapshot or a message, the checks must not crash on what it accepts, and an
// accepted snapshot written back must read as the same snapshot. The streamed
// read agrees with the whole read, each entry reads again alone at the place
// it gave, and packed contacts unpack to themselves.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "application/contact_sync/packed_contact.h"
#include "application/contact_sync/snapshot_reading.h"
#include "application/contact_sync/sync_json_reader.h"
#include "application/contact_sync/sync_json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  contact_sync::Snapshot snap;
  std::string error;
  if (!contact_sync::parse_snapshot(bytes, snap, error)) {
    if (error.find(" at line ") == std::string::npos) std::abort();  // every refusal names its place
    return 0;
  }
  (void)contact_sync::validate_snapshot(snap, 1'765'000'000'000);
  std::string written = contact_sync::encode_snapshot(snap);
  contact_sync::Snapshot again;
  if (!contact_sync::parse_snapshot(written, again, error)) std::abort();
  if (again.version != snap.version || again.app_id != snap.app_id || again.entries.size() != snap.entries.size())
    std::abort();
  for (size_t i = 0; i < snap.entries.size(); ++i) {
    const auto& a = snap.entries[i];
    const auto& b = again.entries[i];
    if (a.local_id != b.local_id || a.sync_id != b.sync_id || a.source_app != b.source_app ||
        a.updated_at != b.updated_at || a.state != b.state || !(a.contact == b.contact))
      std::abort();
  }
  // The streamed read: the same answer, the same entries, each at its place.
  contact_sync::SnapshotHeader header;
  size_t seen = 0;
  size_t at = 0;
  contact_sync::ByteSource source = [&](char* buffer, size_t n) -> std::ptrdiff_t {
    n = std::min(n, std::min<size_t>(size - at, 13));  // small pieces move the window often
    std::memcpy(buffer, data + at, n);
    at += n;
    return static_cast<std::ptrdiff_t>(n);
  };
  bool streamed = contact_sync::parse_snapshot_entries(
      source, header,
      [&](const contact_sync::SnapshotEntry& e, uint64_t offset, uint64_t length) {
        if (seen >= snap.entries.size() || offset + length > size) std::abort();
        const auto& whole = snap.entries[seen++];
        contact_sync::SnapshotEntry alone;
        std::string alone_error;
        if (!contact_sync::parse_snapshot_entry(bytes.substr(offset, length), alone, alone_error)) std::abort();
        for (const contact_sync::SnapshotEntry* x : {&e, static_cast<const contact_sync::SnapshotEntry*>(&alone)})
          if (x->sync_id != whole.sync_id || x->updated_at != whole.updated_at || !(x->contact == whole.contact))
            std::abort();
        contact_sync::SyncContact unpacked;
        contact_sync::unpack_contact(contact_sync::pack_contact(e.contact), unpacked);
        if (!(unpacked == e.contact)) std::abort();
      },
      error);
  if (!streamed || seen != snap.entries.size() || header.app_id != snap.app_id) std::abort();
  // Preferences and connection files share the reader; they must end as well.
  contact_sync::Preferences prefs;
  (void)contact_sync::parse_preferences(bytes, prefs, error);
  contact_sync::ConnectionSetting conn;
  (void)contact_sync::parse_connection(bytes, conn, error);
  return 0;
}
