/*
 * Packs a SyncContact into one byte string and back, and reads the portable members from the front
 * of a packed string without unpacking the rest. pack_contact writes, and Cursor reads back in the
 * same order. other_texts supplies one fixed member order to both directions. Variables follow as
 * counted groups of texts.
 */
#include "application/contact_sync/packed_contact.h"

#include <array>
#include <cstring>

namespace contact_sync {
namespace {

// Layout: a flag byte, the payment terms (8 bytes, only when set), the two
// telegram texts, the other texts in member order, then the variables. Every
// text is its length (7 bits a byte, low bits first) and its bytes. The
// portable members come first so that they are read without a walk.
enum Flag : uint8_t { kCustomName = 1, kIncomplete = 2, kPaymentTerms = 4 };

// Seven bits a byte, low bits first, with the high bit set on every byte but the last. For
// example, 300 gives 0xAC, 0x02, and sizes below 128 take one byte.
void put_size(std::string& out, size_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}
void put_text(std::string& out, std::string_view s) {
  put_size(out, s.size());
  out.append(s);
}

// Reads what pack_contact wrote; the bytes never come from outside.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  // Reads advance pos_ without an end test, so the input must be a string pack_contact produced.
  uint8_t byte() { return static_cast<uint8_t>(s_[pos_++]); }
  // Undoes put_size: each byte adds its low 7 bits at shift 0, 7, 14 and so on, stopping at the
  // first byte without the high bit.
  size_t size() {
    size_t n = 0;
    for (int shift = 0;; shift += 7) {
      uint8_t b = byte();
      n |= static_cast<size_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return n;
    }
  }
  // The view points into the packed string and is valid only while that string lives.
  std::string_view text() {
    size_t n = size();
    std::string_view v = s_.substr(pos_, n);
    pos_ += n;
    return v;
  }
  // memcpy because the 8 bytes may be unaligned; they are in native byte order, as pack_contact
  // appended them.
  int64_t i64() {
    int64_t v;
    std::memcpy(&v, s_.data() + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// The texts after the portable ones, in member order.
template <class C>
auto other_texts(C& c) {
  // Twenty members; the pointer type follows the constness of C, so one list serves both
  // pack_contact and unpack_contact.
  return std::array{&c.first_name,   &c.last_name,     &c.display_name, &c.email,         &c.phone,
                    &c.address,      &c.postal_code,   &c.country_name, &c.country_code,  &c.company,
                    &c.job_title,    &c.birthday,      &c.language,     &c.language_code, &c.currency_code,
                    &c.tax_number,   &c.lead_source,   &c.consent,      &c.notes,         &c.contact_type};
}

}  // namespace

std::string pack_contact(const SyncContact& c) {
  std::string out;
  // 40 bytes cover the flag, the payment terms and the length prefixes; variables are not counted,
  // so a contact with variables may reallocate.
  size_t size = 40;
  for (const std::string* t : other_texts(c)) size += t->size();
  out.reserve(size + c.telegram_username.size() + c.telegram_user_id.size());
  uint8_t flags = (c.display_name_custom ? kCustomName : 0) | (c.is_incomplete ? kIncomplete : 0) |
                  (c.payment_terms_days ? kPaymentTerms : 0);
  out.push_back(static_cast<char>(flags));
  if (c.payment_terms_days) {
    int64_t v = *c.payment_terms_days;
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  put_text(out, c.telegram_username);
  put_text(out, c.telegram_user_id);
  for (const std::string* t : other_texts(c)) put_text(out, *t);
  // Each variable: key, label, type, option count and options, then value.
  put_size(out, c.variables.size());
  for (const auto& [key, v] : c.variables) {
    put_text(out, key);
    put_text(out, v.label);
    put_text(out, v.variable_type);
    put_size(out, v.options.size());
    for (const auto& o : v.options) put_text(out, o);
    put_text(out, v.value);
  }
  return out;
}

void unpack_contact(std::string_view packed, SyncContact& c) {
  Cursor in(packed);
  uint8_t flags = in.byte();
  c.display_name_custom = flags & kCustomName;
  c.is_incomplete = flags & kIncomplete;
  // Cleared first, so a contact reused from an earlier unpack does not keep old terms.
  c.payment_terms_days.reset();
  if (flags & kPaymentTerms) c.payment_terms_days = in.i64();
  c.telegram_username.assign(in.text());
  c.telegram_user_id.assign(in.text());
  for (std::string* t : other_texts(c)) t->assign(in.text());
  c.variables.clear();
  for (size_t n = in.size(); n > 0; --n) {
    std::string key(in.text());
    SyncVariable v;
    v.label.assign(in.text());
    v.variable_type.assign(in.text());
    for (size_t k = in.size(); k > 0; --k) v.options.emplace_back(in.text());
    v.value.assign(in.text());
    // Keys arrive in the order pack_contact iterated them, hence the end hint.
    c.variables.emplace_hint(c.variables.end(), std::move(key), std::move(v));
  }
}

// Reads only the flag, the terms and the two telegram texts at the front; the returned views point
// into `packed`.
PortableFields packed_portable(std::string_view packed) {
  Cursor in(packed);
  PortableFields p;
  uint8_t flags = in.byte();
  if (flags & kPaymentTerms) p.payment_terms_days = in.i64();
  p.telegram_username = in.text();
  p.telegram_user_id = in.text();
  return p;
}

}  // namespace contact_sync
