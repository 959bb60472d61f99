#include "infrastructure/database/checkpoint_threshold.h"

#include <string>

int64_t defer_checkpoints(Connection& c, int64_t pages) {
  try {
    int64_t usual = c.scalar("PRAGMA main.wal_autocheckpoint");
    if (usual <= 0) return 0;
    c.exec("PRAGMA main.wal_autocheckpoint = " + std::to_string(pages));
    return usual;
  } catch (const DbError&) {
    return 0;
  }
}

void resume_checkpoints(Connection& c, int64_t usual) {
  if (usual <= 0) return;
  try {
    c.exec("PRAGMA main.wal_autocheckpoint = " + std::to_string(usual));
    c.exec("PRAGMA main.wal_checkpoint(PASSIVE)");
  } catch (const DbError&) {
  }
}
