#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "application/contact_sync/snapshot_types.h"

// Strict readers of the sync folder's JSON files. They read the bytes straight
// into the typed records (no JSON document in between: a snapshot may hold a
// million entries) and refuse anything the shared format does not allow:
// duplicate members, missing members, wrong kinds, text after the value. On
// failure `error` receives the fault and its line and column, in the wording
// the sibling applications use for the same faults.
//
// Each reader takes the bytes either all at once or from a source that hands
// them over piece by piece (a file read as it is parsed). A source fills the
// buffer it is given and returns the number of bytes, 0 at the end of the
// input, or -1 when it cannot go on; the reader then fails with an empty
// error, the source knowing what went wrong.
namespace contact_sync {

using ByteSource = std::function<std::ptrdiff_t(char* buffer, size_t size)>;

// `out` may hold a snapshot read before: its entries' memory is reused.
bool parse_snapshot(std::string_view bytes, Snapshot& out, std::string& error);
// `size_hint`: the expected size of the input in bytes (0 when unknown).
bool parse_snapshot(const ByteSource& source, size_t size_hint, Snapshot& out, std::string& error);

struct SnapshotHeader {
  uint8_t version = 1;
  std::string app_id;
};
// Receives each entry of a snapshot as it is read, with the place of its text
// in the input: the offset of its first byte and its length.
using EntryVisitor = std::function<void(const SnapshotEntry&, uint64_t offset, uint64_t length)>;
// Reads a snapshot without keeping its entries: each goes to `visit` as it is
// read, and the members around them to `header`.
bool parse_snapshot_entries(const ByteSource& source, SnapshotHeader& header, const EntryVisitor& visit,
                            std::string& error);
// One entry alone, as it stands at the place a visit gave.
bool parse_snapshot_entry(std::string_view bytes, SnapshotEntry& out, std::string& error);
bool parse_preferences(std::string_view bytes, Preferences& out, std::string& error);
bool parse_preferences(const ByteSource& source, Preferences& out, std::string& error);
bool parse_connection(std::string_view bytes, ConnectionSetting& out, std::string& error);
bool parse_connection(const ByteSource& source, ConnectionSetting& out, std::string& error);

}  // namespace contact_sync
