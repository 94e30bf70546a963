#pragma once
// The page record read back: did this call's caller page the sysop a short while ago?
// The last 16 KB of PAGELOG are read (no more than that many bytes of lines can lie
// within a pause), line by line, for a page of the same name. State: the read buffer.

#include <cstdint>

// True when PAGELOG holds a page of this call's caller (the drop file's whole name)
// that began less than `minutes` ago: a line whose outcome is answered, declined,
// timed-out or caller-key, or caller-left or idle with a reason (the caller left during
// the wait). False without PAGELOG, or when it cannot be read.
bool CallerPagedWithin(std::int32_t minutes);
// Back to the program-start state.
void ResetPageLookup();
