#pragma once

// Registers, as the default, a VFS that is the platform's own except for
// statement sub-journals, whose writes it hands on in pieces of at most
// 64 KiB. The unix VFS writes at most 128 KiB - 1 bytes per call (it masks
// the length to 17 bits), and when a sub-journal held in memory outgrows its
// limit SQLite copies the whole in-memory block to the new temporary file in
// one write: with a limit of 128 KiB or more that write came up short, which
// SQLite reports as SQLITE_FULL ("database or disk is full") with the disk
// nearly empty. Every other file is the platform VFS's own, untouched.
//
// Must run before the first connection opens; later calls do nothing.
void register_subjournal_vfs();
