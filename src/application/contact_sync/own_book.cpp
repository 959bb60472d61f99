/*
 * Converts between snapshot entries and their packed OwnEntry form, and reads, checks and writes
 * the own snapshot file. Reading parses the file entry by entry into the book while a
 * SnapshotCheck checks every entry. Writing unpacks each entry into one scratch entry only when
 * the encoder asks for it.
 */
#include "application/contact_sync/own_book.h"

#include "application/contact_sync/packed_contact.h"
#include "application/contact_sync/snapshot_reading.h"
#include "application/contact_sync/sync_json_reader.h"
#include "application/contact_sync/sync_json_writer.h"

namespace contact_sync {

OwnEntry own_entry_of(const SnapshotEntry& e) {
  return OwnEntry{e.local_id, e.sync_id, e.source_app, e.updated_at, e.state, pack_contact(e.contact)};
}

void entry_of(const OwnEntry& o, SnapshotEntry& out) {
  out.local_id.assign(o.local_id);
  out.sync_id.assign(o.sync_id);
  out.source_app.assign(o.source_app);
  out.updated_at = o.updated_at;
  out.state = o.state;
  unpack_contact(o.contact, out.contact);
}

Result<OwnBook> read_own_book(const SyncPlace& p, int64_t now_ms, std::string& identity) {
  OwnBook book;
  std::optional<SnapshotCheck> check;
  SnapshotHeader header;
  auto r = read_sync_bytes(
      p.root, snapshot_path(p, kOwnAppId),
      [&](const ByteSource& bytes, size_t, std::string& e) {
        // The parse callback may run more than once; each attempt starts from an empty book and a
        // fresh check, so entries are never doubled.
        book.entries.clear();
        check.emplace(kOwnAppId, now_ms);
        header = SnapshotHeader{};
        return parse_snapshot_entries(
            bytes, header,
            [&](const SnapshotEntry& entry, uint64_t, uint64_t) {
              check->add(entry);
              // Entries past kMaxSnapshotEntries are still checked but not kept, so the book never
              // grows past the limit.
              if (check->count() <= kMaxSnapshotEntries) book.entries.push_back(own_entry_of(entry));
            },
            e);
      },
      &identity);
  if (!r) return r.error();
  // A missing file gives a default, empty book.
  if (!*r) return OwnBook{};
  // The header is filled during parsing, so it can only be checked afterwards.
  if (auto h = check_header(header, kOwnAppId); !h) return h.error();
  if (auto v = check->result(); !v) return v.error();
  book.version = header.version;
  book.app_id = std::move(header.app_id);
  return book;
}

Result<void> validate_own_book(const OwnBook& b, int64_t now_ms) {
  SnapshotCheck check(b.app_id, now_ms);
  SnapshotEntry e;
  for (const auto& o : b.entries) {
    entry_of(o, e);
    check.add(e);
  }
  return check.result();
}

Result<void> write_own_book(const SyncPlace& p, const OwnBook& b) {
  // Every entry is unpacked into this one entry, so its strings' storage is reused, and each
  // returned reference is valid only until the next call.
  SnapshotEntry scratch;
  return write_json(p.root, snapshot_path(p, kOwnAppId), [&](const std::function<bool(std::string_view)>& write) {
    return encode_snapshot(
        b.version, b.app_id, b.entries.size(),
        [&](size_t i) -> const SnapshotEntry& {
          entry_of(b.entries[i], scratch);
          return scratch;
        },
        write, size_t{1} << 20);
  });
}

}  // namespace contact_sync
