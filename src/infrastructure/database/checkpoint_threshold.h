#pragma once

#include <cstdint>

#include "infrastructure/database/sqlite.h"

// Bulk writers that commit again and again (an import batch after batch, a
// sync pass entry after entry) copy the write-ahead log back into the database
// file far less often than the usual threshold does: at every checkpoint the
// same hot pages (the ends of the time-ordered indexes, the full-text
// structure) are copied again. Each commit stays exactly as durable as before;
// only the copying back is deferred.

// Sets the connection's automatic-checkpoint threshold to `pages` (0 turns
// automatic checkpoints off). Returns the threshold to give back, or 0 when
// the connection had none (or the setting could not be read or changed).
int64_t defer_checkpoints(Connection& c, int64_t pages);

// Gives `usual` back (nothing for 0) and copies the log back once, passively.
// A checkpoint that cannot run now runs with a later commit, so a failure is
// ignored.
void resume_checkpoints(Connection& c, int64_t usual);
