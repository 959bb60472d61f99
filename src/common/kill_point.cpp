/*
 * Kills the process with SIGKILL when PARLIVO_KILL_AT equals the given point name.
 */
#include "common/kill_point.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>

void kill_point(const char* name) {
  const char* at = std::getenv("PARLIVO_KILL_AT");
  if (at && std::strcmp(at, name) == 0) ::raise(SIGKILL);
}
