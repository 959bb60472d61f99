// parlivo: the desktop application.
#include "shell/run.h"

int main(int argc, char** argv) { return run(argc, argv); }
