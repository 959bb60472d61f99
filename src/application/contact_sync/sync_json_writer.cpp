/*
 * Turns the sync records into the indented JSON text of the shared format. A small writer object
 * holds the text built so far, the current depth and a flag telling whether the current object or
 * array has no item yet. Its key and element calls add the comma and line break before an item,
 * and the value that follows clears the flag, so callers only need to pair each open with a close.
 * The snapshot encoder hands its text to a sink in pieces between entries, while the writer's
 * depth and flag carry on across the emptied buffer.
 */
#include "application/contact_sync/sync_json_writer.h"

#include <charconv>

namespace contact_sync {
namespace {

// Writes members and elements each on a line of their own; opening and closing
// of objects and arrays track the indentation and the separating commas.
class Out {
 public:
  // The text built so far; callers move it out when done, and the snapshot encoder empties it
  // after each piece goes to the sink.
  std::string s;

  // Setting the flag means the next item gets no leading comma, and an object or array closed
  // right away stays on one line as {} or [].
  void open(char c) {
    s += c;
    ++depth_;
    first_ = true;
  }
  // A line break goes before the closing bracket only when some item was written, indented at the
  // outer depth already lowered. Clearing the flag afterwards makes the parent's next item take a
  // comma. Example: open('{'), key("a"), integer(1), close('}') gives {, a line break, two spaces,
  // "a": 1, a line break and }.
  void close(char c) {
    --depth_;
    if (!first_) newline();
    s += c;
    first_ = false;
  }
  // Member names are the format's own plain ASCII words (or variable keys,
  // which may need escapes like any text).
  void key(std::string_view k) {
    item();
    str(k);
    s.append(": ", 2);
  }
  void element() { item(); }
  void str(std::string_view v) {
    s += '"';
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t k = 0; k < v.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(v[k]);
      // Bytes from 0x20 up other than the quotation mark and backslash, every byte of a UTF-8
      // sequence included, are copied unchanged in runs; only the rest go through escape.
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      s.append(v.data() + run, k - run);
      run = k + 1;
      escape(c);
    }
    s.append(v.data() + run, v.size() - run);
    s += '"';
    first_ = false;
  }
  void raw(std::string_view v) {
    s.append(v);
    first_ = false;
  }
  void boolean(bool b) { raw(b ? "true" : "false"); }
  void integer(int64_t v) {
    // 24 bytes cover the longest int64, -9223372036854775808, which is 20 characters.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    raw(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
  }
  void member(std::string_view k, std::string_view v) {
    key(k);
    str(v);
  }

 private:
  void escape(unsigned char c) {
    static const char* hex = "0123456789abcdef";
    switch (c) {
      case '"': s.append("\\\"", 2); break;
      case '\\': s.append("\\\\", 2); break;
      case '\b': s.append("\\b", 2); break;
      case '\t': s.append("\\t", 2); break;
      case '\n': s.append("\\n", 2); break;
      case '\f': s.append("\\f", 2); break;
      case '\r': s.append("\\r", 2); break;
      default: {
        char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        s.append(u, 6);
      }
    }
  }
  void item() {
    if (!first_) s += ',';
    newline();
    first_ = true;
  }
  void newline() {
    static const std::string spaces(64, ' ');
    s += '\n';
    // Two spaces per level; past 32 levels the 64-space block is appended whole as often as
    // needed, e.g. depth 40 needs 80 spaces: one block of 64, then 16.
    size_t n = static_cast<size_t>(depth_) * 2;
    while (n > spaces.size()) {
      s.append(spaces);
      n -= spaces.size();
    }
    s.append(spaces.data(), n);
  }
  int depth_ = 0;
  // True right after open and after item until a value is written; decides the comma before an
  // item and whether close breaks the line.
  bool first_ = true;
};

void write_variable(Out& o, const SyncVariable& v) {
  o.open('{');
  o.member("label", v.label);
  o.member("variableType", v.variable_type);
  o.key("options");
  o.open('[');
  for (const auto& opt : v.options) {
    o.element();
    o.str(opt);
  }
  o.close(']');
  o.member("value", v.value);
  o.close('}');
}

void write_contact(Out& o, const SyncContact& c) {
  o.open('{');
  o.member("firstName", c.first_name);
  o.member("lastName", c.last_name);
  o.member("displayName", c.display_name);
  o.key("displayNameCustom");
  o.boolean(c.display_name_custom);
  o.member("email", c.email);
  o.member("phone", c.phone);
  o.member("address", c.address);
  o.member("postalCode", c.postal_code);
  o.member("countryName", c.country_name);
  o.member("countryCode", c.country_code);
  o.member("company", c.company);
  o.member("jobTitle", c.job_title);
  o.member("birthday", c.birthday);
  o.member("language", c.language);
  o.member("languageCode", c.language_code);
  o.member("currencyCode", c.currency_code);
  o.member("taxNumber", c.tax_number);
  o.member("leadSource", c.lead_source);
  o.member("consent", c.consent);
  o.member("notes", c.notes);
  o.member("telegramUsername", c.telegram_username);
  o.member("telegramUserId", c.telegram_user_id);
  o.member("contactType", c.contact_type);
  o.key("paymentTermsDays");
  // An absent value is written as null, so the member is present in every contact.
  if (c.payment_terms_days)
    o.integer(*c.payment_terms_days);
  else
    o.raw("null");
  o.key("isIncomplete");
  o.boolean(c.is_incomplete);
  o.key("variables");
  o.open('{');
  // Variable keys go out in the container's iteration order and are escaped like any text.
  for (const auto& [k, v] : c.variables) {
    o.key(k);
    write_variable(o, v);
  }
  o.close('}');
  o.close('}');
}

}  // namespace

// Any state other than the two named ones is written as active.
const char* state_name(ContactState s) {
  switch (s) {
    case ContactState::Archived: return "archived";
    case ContactState::Deleted: return "deleted";
    default: return "active";
  }
}

bool encode_snapshot(uint8_t version, const std::string& app_id, size_t count,
                     const std::function<const SnapshotEntry&(size_t)>& entry_at,
                     const std::function<bool(std::string_view)>& sink, size_t chunk) {
  Out o;
  // Room for one piece plus a margin, since a piece is flushed only after the entry that pushes it
  // past chunk is complete.
  o.s.reserve(chunk + 64 * 1024);
  o.open('{');
  o.key("version");
  o.integer(version);
  o.member("appId", app_id);
  o.key("entries");
  o.open('[');
  for (size_t i = 0; i < count; ++i) {
    const SnapshotEntry& e = entry_at(i);
    o.element();
    o.open('{');
    o.member("localId", e.local_id);
    o.member("syncId", e.sync_id);
    o.member("sourceApp", e.source_app);
    o.key("updatedAt");
    o.integer(e.updated_at);
    o.member("state", state_name(e.state));
    o.key("contact");
    write_contact(o, e.contact);
    o.close('}');
    // Pieces are cut only between entries, so every piece but the last is at least chunk bytes and
    // overshoots by at most one entry's text.
    if (o.s.size() >= chunk) {
      if (!sink(o.s)) return false;
      o.s.clear();
    }
  }
  o.close(']');
  o.close('}');
  // The last piece always holds at least the closing brackets, so the sink is called even when
  // count is 0 or the buffer was just flushed.
  return sink(o.s);
}

bool encode_snapshot(const Snapshot& snap, const std::function<bool(std::string_view)>& sink, size_t chunk) {
  return encode_snapshot(
      snap.version, snap.app_id, snap.entries.size(), [&](size_t i) -> const SnapshotEntry& { return snap.entries[i]; },
      sink, chunk);
}

std::string encode_snapshot(const Snapshot& snap) {
  std::string out;
  // About 1100 bytes per entry is an estimate that only cuts reallocations.
  out.reserve(256 + snap.entries.size() * 1100);
  // This sink never refuses, so the returned flag is ignored; the 1 MiB pieces only bound how much
  // is appended at a time.
  encode_snapshot(
      snap,
      [&](std::string_view part) {
        out.append(part);
        return true;
      },
      size_t{1} << 20);
  return out;
}

std::string encode_preferences(const Preferences& p) {
  Out o;
  o.open('{');
  o.member("mode", p.mode);
  o.key("lastSyncAt");
  // A missing last sync time or last error is written as null rather than left out.
  if (p.last_sync_at)
    o.integer(*p.last_sync_at);
  else
    o.raw("null");
  o.key("lastError");
  if (p.last_error)
    o.str(*p.last_error);
  else
    o.raw("null");
  o.key("peerSignatures");
  o.open('{');
  for (const auto& [k, v] : p.peer_signatures) o.member(k, v);
  o.close('}');
  o.close('}');
  return std::move(o.s);
}

std::string encode_connection(const ConnectionSetting& c) {
  Out o;
  o.open('{');
  o.key("enabled");
  o.boolean(c.enabled);
  o.close('}');
  return std::move(o.s);
}

}  // namespace contact_sync
