/*
 * Generates time-ordered UUID version 7 strings from a 48-bit millisecond timestamp, a 12-bit
 * counter and random bits from libsodium. The last millisecond and the counter are process-wide
 * and guarded by one mutex, which keeps successive ids increasing across threads.
 */
#include "common/uuid.h"

#include <sodium.h>

#include <chrono>
#include <mutex>

namespace {
std::mutex g_mutex;
int64_t g_last_ms = -1;
uint16_t g_counter = 0;

std::string format(const uint8_t b[16]) {
  static const char* hex = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(hex[b[i] >> 4]);
    s.push_back(hex[b[i] & 0xf]);
  }
  return s;
}

// Fills the 16 random bytes `b` in as the next id of this process at unix_ms.
std::string make_uuid_v7(int64_t unix_ms, uint8_t b[16]) {
  int64_t ms;
  uint16_t counter;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A clock that stands still or steps back falls to the else branch and keeps counting on
    // g_last_ms, so ids never go backwards.
    if (unix_ms > g_last_ms) {
      g_last_ms = unix_ms;
      // Start the 12-bit counter at a random value in the lower half, leaving room to count up.
      g_counter = static_cast<uint16_t>(((b[6] << 8) | b[7]) & 0x7ff);
    } else if (++g_counter > 0xfff) {
      // When a counter of 0xfff is incremented, the id moves to g_last_ms + 1 with counter 0,
      // running ahead of the clock.
      ++g_last_ms;
      g_counter = 0;
    }
    ms = g_last_ms;
    counter = g_counter;
  }
  for (int i = 0; i < 6; ++i) b[i] = static_cast<uint8_t>((ms >> (8 * (5 - i))) & 0xff);
  // The high nibble 7 is the version; the low nibble holds the counter's top 4 bits, and b[7]
  // holds its low 8 bits.
  b[6] = static_cast<uint8_t>(0x70 | ((counter >> 8) & 0x0f));
  b[7] = static_cast<uint8_t>(counter & 0xff);
  // The top two bits of byte 8 become 10, the RFC variant; the other bits stay random.
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  return format(b);
}

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

std::string new_uuid_v7_at(int64_t unix_ms) {
  uint8_t b[16];
  randombytes_buf(b, sizeof b);
  return make_uuid_v7(unix_ms, b);
}

std::vector<std::string> new_uuids_v7(size_t n) {
  std::vector<uint8_t> random(16 * n);
  randombytes_buf(random.data(), random.size());
  int64_t ms = now_ms();
  std::vector<std::string> out;
  out.reserve(n);
  // All ids share one timestamp and the counter orders them, e.g. a start value of 0x100 gives
  // 0x100, 0x101, 0x102.
  for (size_t i = 0; i < n; ++i) out.push_back(make_uuid_v7(ms, random.data() + 16 * i));
  return out;
}

std::string new_uuid_v7() { return new_uuid_v7_at(now_ms()); }

bool is_uuid_v7_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (ch != '-') return false;
    } else if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) {
      return false;
    }
  }
  // Position 14 is the version nibble; position 19 starts with the variant bits 10, which allow
  // only 8, 9, a or b.
  return text[14] == '7' && (text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
}
