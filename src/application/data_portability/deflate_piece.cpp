#include "application/data_portability/deflate_piece.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace portability {

namespace {

constexpr size_t kStoredMax = 65535;
// The probe compresses a few spread samples of a piece at the fastest level:
// when even those do not shrink by a few percent, the piece is stored.
constexpr size_t kSampleBytes = 16 * 1024;
constexpr size_t kSamples = 4;
constexpr size_t kProbeFrom = kSampleBytes * kSamples;

}  // namespace

void append_stored(const unsigned char* in, size_t n, bool last, std::vector<unsigned char>& out) {
  size_t at = 0;
  do {
    const size_t len = std::min(kStoredMax, n - at);
    const bool final_block = last && at + len == n;
    const unsigned char header[5] = {static_cast<unsigned char>(final_block ? 1 : 0),
                                     static_cast<unsigned char>(len & 0xff), static_cast<unsigned char>(len >> 8),
                                     static_cast<unsigned char>(~len & 0xff),
                                     static_cast<unsigned char>((~len >> 8) & 0xff)};
    out.insert(out.end(), header, header + 5);
    if (len) out.insert(out.end(), in + at, in + at + len);
    at += len;
  } while (at < n);
}

uint64_t stored_stream_size(uint64_t n) { return n + 5 * std::max<uint64_t>(1, (n + kStoredMax - 1) / kStoredMax); }

PieceCompressor::PieceCompressor(int level)
    : main_(libdeflate_alloc_compressor(level)), probe_(libdeflate_alloc_compressor(1)) {
  scan_ready_ = inflateInit2(&scan_, -MAX_WBITS) == Z_OK;
  ready_ = main_ && probe_ && scan_ready_;
  sample_.resize(kProbeFrom);
  scratch_.resize(256 * 1024);
}

PieceCompressor::~PieceCompressor() {
  libdeflate_free_compressor(main_);
  libdeflate_free_compressor(probe_);
  if (scan_ready_) inflateEnd(&scan_);
}

bool PieceCompressor::looks_incompressible(const unsigned char* in, size_t n) {
  if (n < kProbeFrom) return false;
  for (size_t i = 0; i < kSamples; ++i) {
    const size_t at = (n - kSampleBytes) / (kSamples - 1) * i;
    std::memcpy(sample_.data() + i * kSampleBytes, in + at, kSampleBytes);
  }
  // libdeflate answers 0 when the output does not fit the room it is given.
  const size_t room = kProbeFrom - kProbeFrom / 32;
  return libdeflate_deflate_compress(probe_, sample_.data(), kProbeFrom, scratch_.data(), room) == 0;
}

bool PieceCompressor::compress(const unsigned char* in, size_t n, bool last, std::vector<unsigned char>& out) {
  out.clear();
  if (!ready_) return false;
  if (looks_incompressible(in, n)) {
    // Stored blocks end on a byte boundary and only the final one is marked.
    append_stored(in, n, last, out);
    return true;
  }
  out.resize(libdeflate_deflate_compress_bound(main_, n) + 8);
  const size_t produced = libdeflate_deflate_compress(main_, in, n, out.data(), out.size());
  if (produced == 0) return false;
  out.resize(produced);
  return last || keep_open(out);
}

// Finds, by inflating the piece block by block, where its final block's
// header lies and where its last end-of-block code ends; clears that block's
// BFINAL bit and appends an empty non-final stored block.
bool PieceCompressor::keep_open(std::vector<unsigned char>& out) {
  if (inflateReset(&scan_) != Z_OK) return false;
  scan_.next_in = out.data();
  scan_.avail_in = static_cast<uInt>(out.size());
  uint64_t final_header_bit = 0;  // the first block's header starts the stream
  for (;;) {
    scan_.next_out = scratch_.data();
    scan_.avail_out = static_cast<uInt>(scratch_.size());
    const int rc = inflate(&scan_, Z_BLOCK);
    if (rc != Z_OK && rc != Z_STREAM_END) return false;
    // Stopped after an end-of-block code (bit 128), the final block's when
    // bit 64 is set too; the low bits count the bits of the last byte taken
    // that the inflater has not used, fewer than eight.
    if (scan_.data_type & 128) {
      if (scan_.data_type & 64) break;
      final_header_bit = scan_.total_in * 8 - static_cast<uint64_t>(scan_.data_type & 7);
    }
    if (rc == Z_STREAM_END || (scan_.avail_in == 0 && scan_.avail_out != 0)) return false;  // no final block end seen
  }
  // Everything libdeflate wrote belongs to the stream.
  if (scan_.total_in != out.size()) return false;
  const unsigned spare_bits = static_cast<unsigned>(scan_.data_type & 7);
  out[final_header_bit / 8] &= static_cast<unsigned char>(~(1u << (final_header_bit % 8)));
  // The empty stored block: BFINAL 0 and BTYPE 00 in the spare bits of the
  // last byte if three fit, else in a new byte, then padding to the byte
  // boundary, LEN 0 and NLEN 0xFFFF.
  if (spare_bits) out.back() &= static_cast<unsigned char>((1u << (8 - spare_bits)) - 1);
  if (spare_bits < 3) out.push_back(0);
  const unsigned char empty_stored[4] = {0x00, 0x00, 0xff, 0xff};
  out.insert(out.end(), empty_stored, empty_stored + 4);
  return true;
}

}  // namespace portability
