#pragma once

struct ShellApp;

// A check-only hook for the desktop smoke test, off unless PARLIVO_TEST_SOCKET
// names a socket path. One line per request on the Unix socket:
//   "ready"                 -> "true" once the page has loaded, else "false"
//   "invoke NAME JSON"      -> the page's own bridge runs the command; the answer
//                              is {"ok":value} or {"rejected":reason}
//   "state"                 -> the window state
//   "close"                 -> asks the window to close, as the title bar does
void start_test_hook(ShellApp& app);
