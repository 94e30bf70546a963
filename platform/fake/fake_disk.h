#pragma once
// Inside the fake platform: the in-memory disk's reset, called by fake::Reset.
// The disk's state belongs to fake_disk.cpp alone.

namespace fake {

// Empties the disk: no files, only "/", unlimited capacity, no failing calls, count 0.
void ResetDisk();

}  // namespace fake
