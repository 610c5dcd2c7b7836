#pragma once

// The one place where the tool ends the process. The executable links the
// definition that calls exit(); a harness that runs the tool in-process links
// its own definition to observe the status instead.
[[noreturn]] void exitProcess(int status);
