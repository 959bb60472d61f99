#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "application/data_portability/deflate_piece.h"

using portability::PieceCompressor;

namespace {

enum class Kind { Random, Repetitive, Mixed, FewSymbols };

std::vector<unsigned char> make_data(Kind kind, size_t n, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::vector<unsigned char> d(n);
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case Kind::Random: d[i] = static_cast<unsigned char>(g()); break;
      case Kind::Repetitive: d[i] = static_cast<unsigned char>("abcabcabd"[i % 9]); break;
      // Stretches of noise between stretches of one byte: the probe sees
      // either, and the stream must stay joinable whichever way each piece goes.
      case Kind::Mixed: d[i] = (i / 20'000) % 2 ? static_cast<unsigned char>(g()) : 'x'; break;
      case Kind::FewSymbols: d[i] = static_cast<unsigned char>('a' + g() % 4); break;
    }
  }
  return d;
}

// Compresses `data` piece by piece as the archive writer does and inflates the
// joined pieces as one raw stream with zlib.
std::vector<unsigned char> round_trip(const std::vector<unsigned char>& data, size_t piece, int level, size_t* joined_size) {
  PieceCompressor pc(level);
  EXPECT_TRUE(pc.ready());
  std::vector<unsigned char> joined, out;
  size_t at = 0;
  do {
    const size_t n = std::min(piece, data.size() - at);
    const bool last = at + n == data.size();
    EXPECT_TRUE(pc.compress(data.data() + at, n, last, out));
    joined.insert(joined.end(), out.begin(), out.end());
    at += n;
  } while (at < data.size());
  *joined_size = joined.size();
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  std::vector<unsigned char> back(data.size() + 64);
  z.next_in = joined.data();
  z.avail_in = static_cast<uInt>(joined.size());
  z.next_out = back.data();
  z.avail_out = static_cast<uInt>(back.size());
  const int rc = inflate(&z, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
  back.resize(z.total_out);
  inflateEnd(&z);
  return back;
}

}  // namespace

// Pieces compressed apart and joined inflate as one stream to the original
// bytes: every kind of data, sizes below, at and across the piece size, pieces
// that libdeflate splits into several blocks, and both levels in use.
TEST(DeflatePiece, JoinedPiecesInflateAsOneStream) {
  struct Case {
    Kind kind;
    size_t size, piece;
  };
  const std::vector<Case> cases{
      {Kind::Random, 0, 1 << 20},          {Kind::Repetitive, 1, 1 << 20},      {Kind::FewSymbols, 100, 7},
      {Kind::Random, 70'000, 65'536},      {Kind::Repetitive, 70'000, 65'536},  {Kind::Mixed, 300'000, 1'000},
      {Kind::FewSymbols, 1 << 20, 1 << 20}, {Kind::Mixed, 3'000'000, 1 << 20},  {Kind::FewSymbols, 3'000'001, 1 << 20},
      {Kind::Random, 3'000'000, 1 << 20},  {Kind::Repetitive, 2'097'152, 1 << 20}, {Kind::Mixed, 500'000, 99'999},
  };
  uint64_t seed = 1;
  for (int level : {1, 6}) {
    for (const Case& c : cases) {
      const auto data = make_data(c.kind, c.size, seed++);
      size_t joined = 0;
      EXPECT_TRUE(round_trip(data, c.piece, level, &joined) == data)
          << "kind " << static_cast<int>(c.kind) << " size " << c.size << " piece " << c.piece << " level " << level;
    }
  }
}

// Many small pieces of text: each non-final piece ends with the end-of-block
// code at every bit offset sooner or later, so both ways of placing the empty
// stored block (in the last byte's spare bits, or in a new byte) are used.
TEST(DeflatePiece, EveryEndingBitOffsetJoins) {
  std::string text;
  for (int i = 0; text.size() < 400'000; ++i) text += "row " + std::to_string(i * 7919 % 100'003) + ",delivered\n";
  const std::vector<unsigned char> data(text.begin(), text.end());
  for (size_t piece : {997u, 4'099u, 65'537u}) {
    size_t joined = 0;
    EXPECT_TRUE(round_trip(data, piece, 6, &joined) == data) << piece;
    EXPECT_LT(joined, data.size() / 2) << piece;  // really compressed, not stored
  }
}

// Noise is stored rather than compressed, and costs only the stored blocks' headers.
TEST(DeflatePiece, NoiseIsStored) {
  const auto data = make_data(Kind::Random, 1 << 20, 99);
  size_t joined = 0;
  EXPECT_TRUE(round_trip(data, 1 << 20, 6, &joined) == data);
  EXPECT_LE(joined, data.size() + (data.size() / 65'535 + 1) * 5);
}
