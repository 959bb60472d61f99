#include "application/contact_sync/sync_json_writer.h"

namespace contact_sync {
namespace {

// Writes members and elements each on a line of their own; opening and closing
// of objects and arrays track the indentation and the separating commas.
class Out {
 public:
  std::string s;

  void open(char c) {
    s += c;
    ++depth_;
    first_ = true;
  }
  void close(char c) {
    --depth_;
    if (!first_) {
      s += '\n';
      indent();
    }
    s += c;
    first_ = false;
  }
  void key(std::string_view k) {
    item();
    str(k);
    s += ": ";
  }
  void element() { item(); }
  void str(std::string_view v) {
    static const char* hex = "0123456789abcdef";
    s += '"';
    for (char ch : v) {
      unsigned char c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"': s += "\\\""; break;
        case '\\': s += "\\\\"; break;
        case '\b': s += "\\b"; break;
        case '\t': s += "\\t"; break;
        case '\n': s += "\\n"; break;
        case '\f': s += "\\f"; break;
        case '\r': s += "\\r"; break;
        default:
          if (c < 0x20) {
            s += "\\u00";
            s += hex[c >> 4];
            s += hex[c & 15];
          } else {
            s += ch;
          }
      }
    }
    s += '"';
    first_ = false;
  }
  void raw(std::string_view v) {
    s += v;
    first_ = false;
  }
  void boolean(bool b) { raw(b ? "true" : "false"); }
  void integer(int64_t v) { raw(std::to_string(v)); }
  void member(std::string_view k, std::string_view v) {
    key(k);
    str(v);
  }

 private:
  void item() {
    if (!first_) s += ',';
    s += '\n';
    indent();
    first_ = true;
  }
  void indent() { s.append(static_cast<size_t>(depth_) * 2, ' '); }
  int depth_ = 0;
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
  if (c.payment_terms_days)
    o.integer(*c.payment_terms_days);
  else
    o.raw("null");
  o.key("isIncomplete");
  o.boolean(c.is_incomplete);
  o.key("variables");
  o.open('{');
  for (const auto& [k, v] : c.variables) {
    o.key(k);
    write_variable(o, v);
  }
  o.close('}');
  o.close('}');
}

}  // namespace

const char* state_name(ContactState s) {
  switch (s) {
    case ContactState::Archived: return "archived";
    case ContactState::Deleted: return "deleted";
    default: return "active";
  }
}

std::string encode_snapshot(const Snapshot& snap) {
  Out o;
  o.s.reserve(256 + snap.entries.size() * 1100);
  o.open('{');
  o.key("version");
  o.integer(snap.version);
  o.member("appId", snap.app_id);
  o.key("entries");
  o.open('[');
  for (const auto& e : snap.entries) {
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
  }
  o.close(']');
  o.close('}');
  return std::move(o.s);
}

std::string encode_preferences(const Preferences& p) {
  Out o;
  o.open('{');
  o.member("mode", p.mode);
  o.key("lastSyncAt");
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
