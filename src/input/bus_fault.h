#pragma once

#include <cstddef>

// Truncation of a mapped file by another process while it is read: touching
// a page past the new end raises SIGBUS. One handler, installed on first use,
// turns such a fault into a failed call of guardedAccess, but only when the
// address lies in a window registered here; any other SIGBUS goes to the
// disposition that was in place before (by default, the end of the process).

// A slot holds the current window of one mapped input. The first claim
// installs the handler. Claims, releases and window changes may come from
// any thread; a window changes only outside the accesses that read it.
int claimFaultSlot();
void setFaultWindow(int slot, const void* start, size_t bytes);
void releaseFaultSlot(int slot);

// Runs access(context); when it faults inside a registered window, the
// handler jumps back out of it and this returns that window's slot. Returns
// -1 when the access completed. Nothing that access owns on the heap may be
// left half-built when it faults: keep the access to plain reads (a kernel,
// a copy).
int guardedAccess(void (*access)(void* context), void* context);
