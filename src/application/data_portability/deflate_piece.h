#pragma once
// Raw Deflate of one piece of a file with libdeflate, so that the pieces of
// one file, compressed on different threads and joined in order, make one
// ordinary Deflate stream that any inflater reads.
//
// libdeflate compresses whole buffers only and always marks its last block
// final. A piece that is not the file's last is therefore opened again: its
// stream is walked block by block with zlib's inflater to find the header of
// that final block, whose BFINAL bit is cleared, and an empty stored block
// (as zlib's sync flush writes it) brings the stream to a byte boundary for
// the next piece. Pieces that do not shrink (media, archives) are written as
// stored blocks directly, without a compression attempt over all of them.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_compressor;

namespace portability {

class PieceCompressor {
 public:
  explicit PieceCompressor(int level);
  ~PieceCompressor();
  PieceCompressor(const PieceCompressor&) = delete;
  PieceCompressor& operator=(const PieceCompressor&) = delete;

  bool ready() const { return ready_; }
  // True when a piece this large looks like it would not shrink (media,
  // archives): compress() then writes it as stored blocks.
  bool stores(const unsigned char* in, size_t n) { return ready_ && looks_incompressible(in, n); }
  // Replaces `out` with the piece's Deflate data. With `last` the stream ends
  // there (final block); otherwise it stays open on a byte boundary.
  bool compress(const unsigned char* in, size_t n, bool last, std::vector<unsigned char>& out);

 private:
  bool looks_incompressible(const unsigned char* in, size_t n);
  bool keep_open(std::vector<unsigned char>& out);

  libdeflate_compressor* main_ = nullptr;
  libdeflate_compressor* probe_ = nullptr;
  z_stream scan_{};
  bool scan_ready_ = false;
  bool ready_ = false;
  std::vector<unsigned char> sample_, scratch_;
};

// Stored Deflate blocks of `in` appended to `out`; the last one final when `last`.
void append_stored(const unsigned char* in, size_t n, bool last, std::vector<unsigned char>& out);
// The size of the Deflate stream append_stored makes of n bytes in one call
// (the last block final): the bytes and a 5-byte header per 65,535 of them,
// one empty block for none.
uint64_t stored_stream_size(uint64_t n);
inline constexpr size_t kStoredBlockBytes = 65535;

}  // namespace portability
