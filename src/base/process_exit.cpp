#include "base/process_exit.h"

#include <cstdlib>

// exit() rather than _exit(): buffered standard output is flushed and the
// open streams are closed.
void exitProcess(int status) { std::exit(status); }
