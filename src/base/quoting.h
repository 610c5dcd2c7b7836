#pragma once

#include <string>

// Names and words from the command line as the long-option line's messages
// show them: inputs as given, standard input as "standard input", control
// characters as escapes, so that every message stays one line.
std::string displayName(const std::string& path);

// Tab, newline and carriage return as \t, \n and \r, other control
// characters as \xHH.
std::string escapeControls(const std::string& text);
