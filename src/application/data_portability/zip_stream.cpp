/*
 * Writes a ZIP archive as a stream of Deflate entries whose sizes and CRC are known in advance,
 * hashing the whole file with SHA-256 as it goes. ZipStreamWriter copies bytes into one of four 4
 * MiB buffers, and each full buffer passes through a pipeline. A hasher thread feeds it to the
 * hash in file order, then a writer thread writes it at its offset and frees it. Callers call
 * begin_entry, then write or copy_from until exactly the announced compressed size, then
 * end_entry, and last finish. finish appends the central directory and end records, waits for the
 * pipeline and returns the hash.
 */
#include "application/data_portability/zip_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/positioned_io.h"

namespace portability {

namespace {

// With four buffers of this size, up to 16 MiB of archive can be in flight between the caller, the
// hasher and the writer.
constexpr size_t kBufferBytes = 4 << 20;
// Written pages are handed to the disk every so often while the archive is
// written: the closing flush then waits for the last few only.
constexpr uint64_t kWriteBackEvery = 32ull << 20;
// A value at or above this cannot go in a 32-bit field; the field then holds 0xFFFFFFFF and the
// real value goes in the Zip64 extra field.
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kVersionDeflate = 20, kVersionZip64 = 45;
constexpr uint16_t kMadeByUnix = 3 << 8;
// General-purpose bit 11, set only for names with a non-ASCII byte, tells readers the name is
// UTF-8.
constexpr uint16_t kUtf8Flag = 1 << 11;

AppError os_error(const char* what, int err) { return AppError::filesystem(std::string(what) + ": " + std::strerror(err)); }

struct Bytes {
  std::vector<unsigned char> b;
  void u16(uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void text(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
};

bool ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Example: 5 GiB clamps to 0xFFFFFFFF, while 100 stays 100.
uint32_t clamp32(uint64_t v) { return v >= kMax32 ? kMax32 : static_cast<uint32_t>(v); }

}  // namespace

struct ZipStreamWriter::Sink {
  static constexpr size_t kBuffers = 4;
  // Each buffer cycles Free, then Filled (by the caller), then Hashed (by the hasher), then Free
  // again (by the writer), so the hash sees the bytes in submission order, before they are
  // written.
  enum Stage { Free, Filled, Hashed };
  struct Buffer {
    std::vector<unsigned char> data;
    size_t n = 0;
    uint64_t at = 0;
    Stage stage = Free;
  };

  explicit Sink(int fd) : fd(fd) {
    for (auto& b : buffers) b.data.resize(kBufferBytes);
    // Both threads walk the buffers in the same ring order the caller fills them in, which keeps
    // the hash in file order.
    hasher = std::thread([this] { run(Filled, Hashed, [this](Buffer& b) { sha.update(b.data.data(), b.n); }); });
    writer = std::thread([this] { run(Hashed, Free, [this](Buffer& b) { write(b); }); });
  }
  ~Sink() {
    {
      std::lock_guard lock(mu);
      closing = true;
    }
    cv.notify_all();
    hasher.join();
    writer.join();
  }

  // The next buffer to fill, once the writer is done with it.
  unsigned char* take() {
    std::unique_lock lock(mu);
    // This blocks while all four buffers are in flight, which bounds memory and holds the caller
    // to the disk's pace.
    cv.wait(lock, [&] { return buffers[fill].stage == Free; });
    return buffers[fill].data.data();
  }
  void submit(size_t n, uint64_t at) {
    {
      std::lock_guard lock(mu);
      buffers[fill].n = n;
      buffers[fill].at = at;
      buffers[fill].stage = Filled;
      // fill advances in ring order; take() for the next index waits until the writer has freed
      // that buffer.
      fill = (fill + 1) % kBuffers;
    }
    cv.notify_all();
  }
  // Waits until every submitted buffer is written; the first write error.
  int drain() {
    std::unique_lock lock(mu);
    // submit is called only for buffers with data, so all-Free means every submitted byte has gone
    // through write().
    cv.wait(lock, [&] { return std::all_of(buffers, buffers + kBuffers, [](const Buffer& b) { return b.stage == Free; }); });
    return error.load();
  }

  template <class Work>
  void run(Stage from, Stage to, Work work) {
    for (size_t i = 0;; i = (i + 1) % kBuffers) {
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return buffers[i].stage == from || closing; });
        // Once closing is set, a buffer still in this thread's stage is still handled; otherwise
        // the thread ends.
        if (buffers[i].stage != from) return;
      }
      work(buffers[i]);
      {
        std::lock_guard lock(mu);
        buffers[i].stage = to;
      }
      cv.notify_all();
    }
  }

  void write(Buffer& b) {
    // After the first failed write, later buffers are skipped but still marked Free, so the
    // pipeline keeps draining and the first errno is what gets reported.
    if (error) return;
    if (!write_at(fd, b.data.data(), b.n, b.at)) {
      // If write_at failed without setting errno, EIO is recorded instead, so the stored error is
      // never 0, which would read as success.
      error = errno ? errno : EIO;
      return;
    }
    const uint64_t end = b.at + b.n;
    // Example: with synced_to at 0, write-back starts after the buffer ending at 32 MiB, the
    // eighth full buffer, and covers bytes 0 to 32 MiB.
    if (end - synced_to >= kWriteBackEvery) {
      // Starts the write-back of what is written; waits for nothing.
      (void)::sync_file_range(fd, static_cast<off_t>(synced_to), static_cast<off_t>(end - synced_to),
                              SYNC_FILE_RANGE_WRITE);
      synced_to = end;
    }
  }

  int fd;
  Sha256 sha;
  std::mutex mu;
  std::condition_variable cv;
  Buffer buffers[kBuffers];
  size_t fill = 0;
  std::atomic<int> error{0};
  bool closing = false;
  // Only the writer thread touches synced_to.
  uint64_t synced_to = 0;
  std::thread hasher, writer;
};

Result<ZipStreamWriter> ZipStreamWriter::create(const std::filesystem::path& path, uint16_t dos_time, uint16_t dos_date,
                                                uint32_t unix_mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return os_error("cannot create the archive", errno);
  return ZipStreamWriter(fd, dos_time, dos_date, unix_mode);
}

ZipStreamWriter::ZipStreamWriter(int fd, uint16_t dos_time, uint16_t dos_date, uint32_t unix_mode)
    : fd_(fd), dos_time_(dos_time), dos_date_(dos_date), unix_mode_(unix_mode), sink_(std::make_unique<Sink>(fd)) {
  // The first buffer is taken at once, so put() always has somewhere to copy into.
  buffer_ = sink_->take();
}

ZipStreamWriter::ZipStreamWriter(ZipStreamWriter&& o) noexcept
    : fd_(o.fd_),
      dos_time_(o.dos_time_),
      dos_date_(o.dos_date_),
      unix_mode_(o.unix_mode_),
      offset_(o.offset_),
      sink_(std::move(o.sink_)),
      buffer_(o.buffer_),
      buffered_(o.buffered_),
      entries_(std::move(o.entries_)),
      entry_left_(o.entry_left_),
      in_entry_(o.in_entry_) {
  // The moved-from writer must not close the descriptor the new one owns; its sink_ is already
  // null after the move.
  o.fd_ = -1;
}

ZipStreamWriter::~ZipStreamWriter() {
  sink_.reset();  // its threads end before the file closes
  if (fd_ >= 0) ::close(fd_);
}

Result<void> ZipStreamWriter::flush_buffer() {
  if (buffered_ == 0) return {};
  // A write error seen by the writer thread stops further submissions; the caller gets it at the
  // next flush.
  if (int err = sink_->error.load()) return os_error("cannot write the archive", err);
  // offset_ already counts the buffered bytes, so the buffer starts at offset_ - buffered_.
  // Example: after 4 MiB from offset 0, offset_ is 4 MiB and the buffer is written at 0.
  sink_->submit(buffered_, offset_ - buffered_);
  buffered_ = 0;
  buffer_ = sink_->take();
  return {};
}

Result<void> ZipStreamWriter::put(const unsigned char* data, size_t n) {
  while (n > 0) {
    const size_t room = kBufferBytes - buffered_;
    const size_t k = std::min(room, n);
    std::memcpy(buffer_ + buffered_, data, k);
    buffered_ += k;
    offset_ += k;
    data += k;
    n -= k;
    if (buffered_ == kBufferBytes) PV_TRY_VOID(flush_buffer());
  }
  return {};
}

Result<void> ZipStreamWriter::begin_entry(const ZipEntryInfo& entry) {
  if (in_entry_) return AppError::internal("an archive entry was begun inside another");
  // An entry with either size at 4 GiB or more gets Zip64: both 32-bit sizes hold 0xFFFFFFFF, and
  // a 20-byte extra field (2-byte id, 2-byte length, two 8-byte sizes) carries both.
  const bool zip64 = entry.size >= kMax32 || entry.compressed_size >= kMax32;
  Bytes h;
  h.u32(0x04034b50);
  h.u16(zip64 ? kVersionZip64 : kVersionDeflate);
  h.u16(ascii(entry.name) ? 0 : kUtf8Flag);
  h.u16(8);  // Deflate
  h.u16(dos_time_);
  h.u16(dos_date_);
  h.u32(entry.crc);
  h.u32(zip64 ? kMax32 : static_cast<uint32_t>(entry.compressed_size));
  h.u32(zip64 ? kMax32 : static_cast<uint32_t>(entry.size));
  h.u16(static_cast<uint16_t>(entry.name.size()));
  h.u16(zip64 ? 20 : 0);
  h.text(entry.name);
  if (zip64) {
    h.u16(0x0001);
    h.u16(16);
    h.u64(entry.size);
    h.u64(entry.compressed_size);
  }
  // The entry's offset, taken before its header goes out, is what the central directory later
  // points to.
  entries_.push_back(Written{entry, offset_});
  PV_TRY_VOID(put(h.b.data(), h.b.size()));
  in_entry_ = true;
  // Only compressed bytes are counted: write and copy_from may add exactly this many before
  // end_entry accepts the entry.
  entry_left_ = entry.compressed_size;
  return {};
}

Result<void> ZipStreamWriter::write(const unsigned char* data, size_t n) {
  // A write past the announced size is refused before any byte is copied, so the local header's
  // size stays true.
  if (!in_entry_ || n > entry_left_) return AppError::backup("an archive entry grew past its announced size");
  entry_left_ -= n;
  return put(data, n);
}

Result<void> ZipStreamWriter::copy_from(int fd, uint64_t offset, uint64_t n) {
  if (!in_entry_ || n > entry_left_) return AppError::backup("an archive entry grew past its announced size");
  entry_left_ -= n;
  while (n > 0) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(kBufferBytes - buffered_, n));
    // This reads straight into the current buffer; a short read counts as an I/O error, since the
    // spool file must hold all n bytes.
    const ssize_t got = read_at(fd, buffer_ + buffered_, k, offset);
    if (got < 0) return os_error("cannot read the backup's spool file", errno);
    if (static_cast<size_t>(got) != k) return os_error("cannot read the backup's spool file", EIO);
    buffered_ += k;
    offset_ += k;
    offset += k;
    n -= k;
    if (buffered_ == kBufferBytes) PV_TRY_VOID(flush_buffer());
  }
  return {};
}

Result<void> ZipStreamWriter::end_entry() {
  if (!in_entry_ || entry_left_ != 0) return AppError::backup("an archive entry ended short of its announced size");
  in_entry_ = false;
  return {};
}

Result<std::string> ZipStreamWriter::finish() {
  if (in_entry_) return AppError::internal("the archive was finished inside an entry");
  const uint64_t cd_offset = offset_;
  for (const Written& w : entries_) {
    const ZipEntryInfo& e = w.info;
    Bytes extra;
    // A central Zip64 extra field holds only the values that overflow, in the order size,
    // compressed size, offset; an entry of 5 GiB compressed to 3 GiB at offset 100 gets one 8-byte
    // value.
    if (e.size >= kMax32) extra.u64(e.size);
    if (e.compressed_size >= kMax32) extra.u64(e.compressed_size);
    if (w.offset >= kMax32) extra.u64(w.offset);
    const bool zip64 = !extra.b.empty();
    Bytes h;
    h.u32(0x02014b50);
    h.u16(kMadeByUnix | (zip64 ? kVersionZip64 : kVersionDeflate));
    h.u16(zip64 ? kVersionZip64 : kVersionDeflate);
    h.u16(ascii(e.name) ? 0 : kUtf8Flag);
    h.u16(8);
    h.u16(dos_time_);
    h.u16(dos_date_);
    h.u32(e.crc);
    h.u32(clamp32(e.compressed_size));
    h.u32(clamp32(e.size));
    h.u16(static_cast<uint16_t>(e.name.size()));
    // The extra field length counts its own 4-byte id and length plus the values.
    h.u16(static_cast<uint16_t>(zip64 ? extra.b.size() + 4 : 0));
    h.u16(0);  // comment
    h.u16(0);  // disk
    h.u16(0);  // internal attributes
    // The Unix mode goes in the high 16 bits of the external attributes, matching the Unix made-by
    // value above.
    h.u32(unix_mode_ << 16);
    h.u32(clamp32(w.offset));
    h.text(e.name);
    if (zip64) {
      h.u16(0x0001);
      h.u16(static_cast<uint16_t>(extra.b.size()));
      h.b.insert(h.b.end(), extra.b.begin(), extra.b.end());
    }
    PV_TRY_VOID(put(h.b.data(), h.b.size()));
  }
  const uint64_t cd_size = offset_ - cd_offset;
  const uint64_t count = entries_.size();
  Bytes end;
  // The Zip64 end record and its locator are added when the entry count, the directory size or its
  // offset overflows the classic end record; the classic record still follows, with clamped
  // values.
  if (count >= 0xFFFF || cd_size >= kMax32 || cd_offset >= kMax32) {
    const uint64_t record_at = offset_;
    end.u32(0x06064b50);
    // This is the record's size without its first 12 bytes (the signature and this field), so 44
    // for a record with no extensible data.
    end.u64(44);
    end.u16(kMadeByUnix | kVersionZip64);
    end.u16(kVersionZip64);
    end.u32(0);
    end.u32(0);
    end.u64(count);
    end.u64(count);
    end.u64(cd_size);
    end.u64(cd_offset);
    end.u32(0x07064b50);
    end.u32(0);
    // The locator points back at the Zip64 end record, and the total number of disks is 1.
    end.u64(record_at);
    end.u32(1);
  }
  end.u32(0x06054b50);
  end.u16(0);
  end.u16(0);
  end.u16(static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  end.u16(static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  end.u32(clamp32(cd_size));
  end.u32(clamp32(cd_offset));
  end.u16(0);
  PV_TRY_VOID(put(end.b.data(), end.b.size()));
  PV_TRY_VOID(flush_buffer());
  // Every byte has gone through the writer only after drain; the hash is read once the hasher has
  // seen the last buffer.
  if (int err = sink_->drain()) return os_error("cannot write the archive", err);
  const std::string sha = sink_->sha.hex();
  // Resetting the sink ends its threads before the descriptor closes; a failed close is reported,
  // since close can carry a delayed write error.
  sink_.reset();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return os_error("cannot close the archive", errno);
  return sha;
}

}  // namespace portability
