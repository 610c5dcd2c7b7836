#pragma once

#include <string>

// "error: <what>", then "Try 'yuvpsnr --help'.", on standard error; the
// process ends with status 2, the status of a command-line error.
[[noreturn]] void failUsage(const std::string& what);
