#pragma once

// Builds and runs the desktop application; returns the process status.
int run(int argc, char** argv);
