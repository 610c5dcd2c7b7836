#pragma once

// Whether the command line is the long-option one: its first argument
// begins with "--".
bool selectsLongOptions(int argc, char** argv);

// The whole long-option run; returns the exit status.
int runLongOptions(int argc, char** argv);
