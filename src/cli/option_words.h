#pragma once

#include <getopt.h>

#include <string>

// Pieces both long-option parsers (comparison and --bd-rate) share.

// A value or option word as a message shows it: in single quotes, control
// characters escaped, so that a message stays one line.
std::string quoted(const std::string& text);

// --help or --version: prints to standard output and ends the process with
// status 0 (1 when standard output cannot be written).
[[noreturn]] void printHelpAndExit();
[[noreturn]] void printVersionAndExit();

// getopt_long takes any unambiguous abbreviation; scripts should not come to
// depend on one that a later option makes ambiguous, so only full names pass.
// given is the word on the command line, chosen the option getopt matched.
void requireFullName(const char* given, const option& chosen);

// The one getopt_long loop of both long-option parsers: the comparison's and
// --bd-rate's. options ends with a zero entry, and every id lies in
// [firstId, firstId + ids). Each option is checked the same way (an
// unknown one, a value given to an option without one, a missing value, an
// abbreviation, an option given twice that is not repeatable) and refused
// with failUsage; unknownHint, when given, follows the unknown option's name.
// handle gets each accepted option in turn; returns the index of the first
// operand (getopt_long permutes the operands to the end).
struct OptionTable {
  const option* options;
  int firstId;
  int ids;
  bool (*repeatable)(int id);  // nullptr: none is
  const char* unknownHint;     // nullptr: none
};
using OptionHandler = void (*)(int id, const char* value, const option& chosen, void* context);
int parseOptionWords(int argc, char** argv, const OptionTable& table, OptionHandler handle,
                     void* context);

// Whether two paths name one file: the same text, the same inode (standard
// input as "-" when it is a regular file), or, for names that need not exist
// yet, the same real directory and name once links are followed.
bool sameFile(const std::string& a, const std::string& b);
