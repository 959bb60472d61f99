#pragma once

// A named moment where the process kills itself with SIGKILL when the
// environment variable PARLIVO_KILL_AT names it: the kill tests stop the
// process exactly between two steps whose order start-up recovery must
// handle (a file moved into place before its record, a commit before its
// job's end), where a kill from outside lands only by chance.
void kill_point(const char* name);
