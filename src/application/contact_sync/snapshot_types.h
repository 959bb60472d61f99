#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The records of a contact-sync snapshot file. These files are read by the
// sibling applications too, so member names and order are a shared format.
namespace contact_sync {

inline constexpr const char* kOwnAppId = "parlivo";

enum class ContactState { Active, Archived, Deleted };
const char* state_name(ContactState s);

struct SyncVariable {
  std::string label;
  std::string variable_type;
  std::vector<std::string> options;
  std::string value;
  bool operator==(const SyncVariable&) const = default;
};

// std::map orders std::string keys byte-wise (char_traits<char> compares as unsigned char).
using SyncVariables = std::map<std::string, SyncVariable>;

struct SyncContact {
  std::string first_name, last_name, display_name;
  bool display_name_custom = false;
  std::string email, phone, address, postal_code, country_name, country_code, company, job_title, birthday,
      language, language_code, currency_code, tax_number, lead_source, consent, notes, telegram_username,
      telegram_user_id, contact_type;
  std::optional<int64_t> payment_terms_days;
  bool is_incomplete = false;
  SyncVariables variables;
  bool operator==(const SyncContact&) const = default;
};

struct SnapshotEntry {
  std::string local_id;
  std::string sync_id;
  std::string source_app;
  int64_t updated_at = 0;
  ContactState state = ContactState::Active;
  SyncContact contact;
};

struct Snapshot {
  uint8_t version = 1;
  std::string app_id;
  std::vector<SnapshotEntry> entries;
};

// This application's contact-sync settings file.
struct Preferences {
  std::string mode = "manual";  // "manual" or "live"
  std::optional<int64_t> last_sync_at;
  std::optional<std::string> last_error;
  std::map<std::string, std::string> peer_signatures;
};

struct ConnectionSetting {
  bool enabled = false;
};

}  // namespace contact_sync
