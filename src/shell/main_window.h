#pragma once

struct ShellApp;

// Creates the window "main" with its web view showing the application origin,
// and installs the window-event handler (close behaviour, focus loss) and the
// navigation rules (nothing leaves the application origin; allow-listed links
// open in the browser; dropped files never navigate).
void create_main_window(ShellApp& app);
