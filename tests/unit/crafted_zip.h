#pragma once
// ZIP archives written byte by byte, for the archives no ZIP library writes:
// headers that declare another size than the entry's stream holds, ZIP64
// sizes on a small entry, names that repeat or reach one file. Also used by
// the fuzz seed generator.
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace crafted_zip {

struct Entry {
  std::string name;
  std::string data;                   // what the entry's deflate stream inflates to
  std::optional<uint64_t> declared;   // the uncompressed size both headers state (default: data's size)
  bool zip64 = false;                 // sizes in a ZIP64 extra field, 0xFFFFFFFF in the fixed fields
};

namespace detail {
inline void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
inline void put64(std::string& s, uint64_t v) {
  put32(s, static_cast<uint32_t>(v));
  put32(s, static_cast<uint32_t>(v >> 32));
}
inline std::string deflate_raw(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
}  // namespace detail

// Deflated entries, each with a local header, its data and a central
// directory record, then the end record. The CRC is that of `data`.
inline std::string build(const std::vector<Entry>& entries) {
  using namespace detail;
  std::string out, central;
  for (const Entry& e : entries) {
    const std::string packed = deflate_raw(e.data);
    const uint64_t size = e.declared.value_or(e.data.size());
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    const uint32_t offset = static_cast<uint32_t>(out.size());
    std::string extra;
    if (e.zip64) {
      put16(extra, 0x0001);
      put16(extra, 16);
      put64(extra, size);
      put64(extra, packed.size());
    }
    const uint32_t small_size = e.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    const uint32_t small_packed = e.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(packed.size());
    const uint32_t needs = e.zip64 ? 45 : 20;

    put32(out, 0x04034b50);
    put16(out, needs);
    put16(out, 0x0800);  // UTF-8 names
    put16(out, 8);
    put16(out, 0);
    put16(out, 0x0021);
    put32(out, crc);
    put32(out, small_packed);
    put32(out, small_size);
    put16(out, static_cast<uint32_t>(e.name.size()));
    put16(out, static_cast<uint32_t>(extra.size()));
    out += e.name;
    out += extra;
    out += packed;

    put32(central, 0x02014b50);
    put16(central, 0x0300 | needs);  // made on Unix
    put16(central, needs);
    put16(central, 0x0800);
    put16(central, 8);
    put16(central, 0);
    put16(central, 0x0021);
    put32(central, crc);
    put32(central, small_packed);
    put32(central, small_size);
    put16(central, static_cast<uint32_t>(e.name.size()));
    put16(central, static_cast<uint32_t>(extra.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0100644u << 16);
    put32(central, offset);
    central += e.name;
    central += extra;
  }
  const uint32_t central_at = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, central_at);
  put16(out, 0);
  return out;
}

}  // namespace crafted_zip
