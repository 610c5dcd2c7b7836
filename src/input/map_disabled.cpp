// Linked into the test executables that read every input with read(2), so
// that the suites show both read paths printing the same bytes.
#include "input/mapped_file.h"

bool mappingEnabled() { return false; }
