// The tool's own choice: regular files are mapped.
#include "input/mapped_file.h"

bool mappingEnabled() { return true; }
