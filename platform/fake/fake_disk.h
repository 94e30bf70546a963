#pragma once
// Inside the fake platform: the in-memory disk behind the seam's Dos* calls (files,
// directories, symbolic links, open handles, a capacity and scripted failing file
// calls; names matched by DOS's rule, component by component), and its reset, called
// by fake::Reset. The disk's state belongs to fake_disk.cpp alone.

namespace fake {

// Empties the disk: no files, only "/", unlimited capacity, no failing calls, count 0.
void ResetDisk();

}  // namespace fake
