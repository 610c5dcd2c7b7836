#pragma once

#include <string>

// Text as JSON, CSV and SVG reports carry it: UTF-8 as given, and each
// byte sequence that is not UTF-8 replaced by U+FFFD, one replacement per
// maximal ill-formed part (the practice the Unicode Standard recommends, and
// what browsers and Python's "replace" do). Names and labels are bytes on
// the command line; a report that must be UTF-8 gets this form of them.
std::string validUtf8(const std::string& bytes);
