// launcher-cli: runs one launcher command without windows, through the same dispatch the pages
// use. `launcher-cli invoke <command> '<json args>'` prints the JSON answer, or the error text
// on standard error and exits 1. Events the command sends go to standard error, one per line.
#include "commands/runner.h"

int main(int argc, char** argv) { return vl::cli_main(argc, argv); }
