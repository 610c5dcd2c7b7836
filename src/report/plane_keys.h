#pragma once

// Names of the planes in the machine-readable reports.
inline const char* const kPlaneKeys[3] = {"y", "u", "v"};
