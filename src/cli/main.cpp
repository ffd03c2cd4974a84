// tsrestore: restores files from a backup without a window, for terminals
// and scripts. The commands are in the tsr_cli library (cli/Commands.cpp).
#include "cli/Commands.h"

int main(int argc, char** argv) { return TsrestoreMain(argc, argv); }
