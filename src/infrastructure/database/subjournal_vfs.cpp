/*
 * Wraps the platform's default VFS so that only statement sub-journals pass through a thin file
 * layer, which forwards each call to the platform file stored right behind it and splits writes
 * into bounded pieces. register_subjournal_vfs fills one global sqlite3_vfs once, points every
 * entry but xOpen straight at the platform VFS, and registers it as the default. split_open
 * decides per file which methods apply.
 */
#include "infrastructure/database/subjournal_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace {

// The largest byte count handed to the platform's xWrite in one call.
constexpr int kLargestWrite = 64 * 1024;

// The default VFS found at registration, which every function here forwards to; this VFS is
// registered only after it is set, so calls through it see it non-null.
sqlite3_vfs* g_platform = nullptr;
sqlite3_vfs g_vfs;

// A sub-journal: the platform's file follows this header in the same block.
struct SplitFile {
  sqlite3_file base;
  // The platform's own file object begins immediately after this header; szOsFile reserves room
  // for both in the block SQLite allocates.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<SplitFile*>(f)->real(); }

int split_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }
int split_read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  return real_of(f)->pMethods->xRead(real_of(f), buf, amount, offset);
}
int split_write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  const char* p = static_cast<const char*>(buf);
  while (amount > 0) {
    // A 200,000-byte write goes out as 65,536 + 65,536 + 65,536 + 3,392 bytes at offsets 0,
    // 65,536, 131,072 and 196,608.
    int piece = std::min(amount, kLargestWrite);
    int rc = real_of(f)->pMethods->xWrite(real_of(f), p, piece, offset);
    // The failing piece's code is returned; pieces already written stay in the file.
    if (rc != SQLITE_OK) return rc;
    p += piece;
    offset += piece;
    amount -= piece;
  }
  return SQLITE_OK;
}
int split_truncate(sqlite3_file* f, sqlite3_int64 size) { return real_of(f)->pMethods->xTruncate(real_of(f), size); }
int split_sync(sqlite3_file* f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); }
int split_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int split_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int split_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int split_check_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int split_file_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int split_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int split_device_characteristics(sqlite3_file* f) {
  return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}

// Version 1: a sub-journal is never memory-mapped nor shared.
const sqlite3_io_methods kSplitMethods = {
    1,           split_close,      split_read,   split_write,          split_truncate,
    split_sync,  split_file_size,  split_lock,   split_unlock,         split_check_reserved,
    split_file_control, split_sector_size, split_device_characteristics,
    nullptr,     nullptr,          nullptr,      nullptr,              nullptr,
    nullptr};

int split_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  // Other files are opened by the platform into the caller's block with the platform's methods, so
  // their calls never pass through the split functions.
  if (!(flags & SQLITE_OPEN_SUBJOURNAL)) return g_platform->xOpen(g_platform, name, file, flags, out_flags);
  auto* split = reinterpret_cast<SplitFile*>(file);
  split->base.pMethods = nullptr;
  int rc = g_platform->xOpen(g_platform, name, split->real(), flags, out_flags);
  // Without methods the file was never opened: SQLite closes nothing.
  if (split->real()->pMethods) split->base.pMethods = &kSplitMethods;
  // The platform's result code and out_flags reach SQLite unchanged.
  return rc;
}

// Everything else is the platform VFS's own.
int pass_delete(sqlite3_vfs*, const char* name, int sync_dir) { return g_platform->xDelete(g_platform, name, sync_dir); }
int pass_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_platform->xAccess(g_platform, name, flags, out);
}
int pass_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_platform->xFullPathname(g_platform, name, n, out);
}
void* pass_dl_open(sqlite3_vfs*, const char* name) { return g_platform->xDlOpen(g_platform, name); }
void pass_dl_error(sqlite3_vfs*, int n, char* out) { g_platform->xDlError(g_platform, n, out); }
void (*pass_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return g_platform->xDlSym(g_platform, handle, symbol);
}
void pass_dl_close(sqlite3_vfs*, void* handle) { g_platform->xDlClose(g_platform, handle); }
int pass_randomness(sqlite3_vfs*, int n, char* out) { return g_platform->xRandomness(g_platform, n, out); }
int pass_sleep(sqlite3_vfs*, int micros) { return g_platform->xSleep(g_platform, micros); }
int pass_current_time(sqlite3_vfs*, double* out) { return g_platform->xCurrentTime(g_platform, out); }
int pass_get_last_error(sqlite3_vfs*, int n, char* out) {
  // A platform VFS may leave xGetLastError unset; 0 is returned then.
  return g_platform->xGetLastError ? g_platform->xGetLastError(g_platform, n, out) : 0;
}
int pass_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_platform->xCurrentTimeInt64(g_platform, out);
}
int pass_set_system_call(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr fn) {
  return g_platform->xSetSystemCall(g_platform, name, fn);
}
sqlite3_syscall_ptr pass_get_system_call(sqlite3_vfs*, const char* name) {
  return g_platform->xGetSystemCall(g_platform, name);
}
const char* pass_next_system_call(sqlite3_vfs*, const char* name) {
  return g_platform->xNextSystemCall(g_platform, name);
}

}  // namespace

void register_subjournal_vfs() {
  // The lambda runs once, under the language's guarantee for function-local statics; its result is
  // not acted on, so a failed registration is not retried.
  static const bool done = [] {
    g_platform = sqlite3_vfs_find(nullptr);
    // Version 3 is required because the forwarded entries include the system-call hooks, which
    // exist only from that version on.
    if (!g_platform || g_platform->iVersion < 3) return false;
    std::memset(&g_vfs, 0, sizeof g_vfs);
    g_vfs.iVersion = 3;
    // Room for the SplitFile header ahead of the platform's own file struct, where real() expects
    // it.
    g_vfs.szOsFile = static_cast<int>(sizeof(SplitFile)) + g_platform->szOsFile;
    g_vfs.mxPathname = g_platform->mxPathname;
    g_vfs.zName = "parlivo-subjournal";
    g_vfs.xOpen = split_open;
    g_vfs.xDelete = pass_delete;
    g_vfs.xAccess = pass_access;
    g_vfs.xFullPathname = pass_full_pathname;
    g_vfs.xDlOpen = pass_dl_open;
    g_vfs.xDlError = pass_dl_error;
    g_vfs.xDlSym = pass_dl_sym;
    g_vfs.xDlClose = pass_dl_close;
    g_vfs.xRandomness = pass_randomness;
    g_vfs.xSleep = pass_sleep;
    g_vfs.xCurrentTime = pass_current_time;
    g_vfs.xGetLastError = pass_get_last_error;
    g_vfs.xCurrentTimeInt64 = pass_current_time_int64;
    g_vfs.xSetSystemCall = pass_set_system_call;
    g_vfs.xGetSystemCall = pass_get_system_call;
    g_vfs.xNextSystemCall = pass_next_system_call;
    // The second argument 1 makes this the default VFS for connections opened without a VFS name.
    return sqlite3_vfs_register(&g_vfs, 1) == SQLITE_OK;
  }();
  (void)done;
}
