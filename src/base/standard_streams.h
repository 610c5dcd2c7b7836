#pragma once

// Descriptors 0, 1 and 2 that are closed at start are opened on /dev/null
// (read and write; never created), so that no file the run opens takes
// their place and receives what is meant for standard output or error. When
// /dev/null cannot be opened, the root directory holds the place: writes to
// it fail, and the run says so.
void keepStandardDescriptorsOpen();
