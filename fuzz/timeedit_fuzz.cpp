// Fuzz target: the time editor on a chat-time file of any length and content (or none,
// or a read-only one), with any key stream ending in ESC, and now and then a failing
// file call. The editor ends with exit code 0 and exactly the 336 bytes that the keys
// made of the table, or by the I/O failure rule with the file as it was; never short,
// and never a second file beside it.
//
// Input: flags, fault call, fault error, table length (2 bytes), the table, the keys.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/fake/fake.h"
#include "platform/runtime.h"
#include "timeedit/time_editor.h"

namespace {

constexpr const char* kTablePath = "/door/TOV_TIME.K7R";
constexpr std::size_t kTableSize = 336;

enum Flag : std::uint8_t {
  kMissing = 1,      // there is no table file; with kReadOnly a FIFO in its place
  kReadOnly = 2,     // the table file is read-only
  kFaultOnce = 4,    // one file call fails
  kFaultOnward = 8,  // that call and every later one fail
};

constexpr int kErrors[] = {2, 5, 100, 101};

// The table after the keys, as the editor's rules make it: the cursor starts on
// Monday 00:00, P H M K move it within the grid, a blank flips the slot, ESC ends.
std::string Edited(std::string table, const std::string& keys) {
  int column = 1;
  int row = 1;
  for (char key : keys) {
    switch (key) {
      case 'P': row += row < 7 ? 1 : 0; break;
      case 'H': row -= row > 1 ? 1 : 0; break;
      case 'M': column += column < 48 ? 1 : 0; break;
      case 'K': column -= column > 1 ? 1 : 0; break;
      case ' ': {
        char& slot = table[static_cast<std::size_t>((row - 1) * 48 + column - 1)];
        slot = slot != 0 ? '\0' : '\x01';
        break;
      }
      case '\x1b': return table;
      default: break;
    }
  }
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t flags = input.Byte();
  const int failAt = 1 + input.Below(24);
  const int error = kErrors[input.Below(4)];
  const std::size_t length = (input.Byte() | (input.Byte() << 8)) % 1024;
  const std::string file = input.Bytes(length);
  const std::string keys = input.Rest() + "\x1b";
  const bool faults = flags & (kFaultOnce | kFaultOnward);

  fake::Reset();
  ResetPlainConsole();
  ResetTimeEditor();
  fake::SetParams({"/door/timeedit"});
  fake::MakeDir("/door");
  const bool fifo = (flags & kMissing) && (flags & kReadOnly);
  if (fifo) {
    fake::PutFifo(kTablePath);  // never read: a read would wait for ever
  } else if (!(flags & kMissing)) {
    fake::PutFile(kTablePath, file, flags & kReadOnly);
  }
  if (faults) fake::FailFileCall(failAt, error, flags & kFaultOnward);
  fake::QueueKeys(keys);
  const std::string before = fake::FileBytes(kTablePath);
  const bool existed = fake::HasFile(kTablePath);

  int code = 0;
  try {
    code = fake::RunFn(TimeEditMain);
  } catch (const fake::ScriptExhausted&) {
    fuzz::CheckFailed("the editor waited past its ESC", __FILE__, __LINE__);
  }
  const std::string after = fake::FileBytes(kTablePath);
  const std::string allAllowed(kTableSize, '\x01');

  if (!faults) {
    if (fifo) {
      FUZZ_CHECK(code == 5 && after.empty());
    } else if (flags & kMissing) {
      FUZZ_CHECK(code == 0 && after == Edited(allAllowed, keys));
    } else if (flags & kReadOnly) {
      FUZZ_CHECK(code == 5 && after == before);
    } else if (file.size() < kTableSize) {
      FUZZ_CHECK(code == 100 && after == before);
    } else {
      FUZZ_CHECK(code == 0 && after == Edited(file.substr(0, kTableSize), keys));
    }
  } else {
    FUZZ_CHECK(code == 0 || code == error || code == 100 || code == 5);
    FUZZ_CHECK((code != 0) == (fake::LocalBytes().find("Runtime error") != std::string::npos));
    // Whole or untouched; a failing file-exists test (the first three calls: open,
    // device test, close) makes the editor take an existing table for a missing one and
    // create it all allowed.
    const bool existsTestFailed = existed && failAt <= 3;
    const bool whole = before.size() >= kTableSize;
    FUZZ_CHECK(!existed || fake::HasFile(kTablePath));
    FUZZ_CHECK(after == before || (whole && after == Edited(before.substr(0, kTableSize), keys)) ||
               ((existsTestFailed || !existed) && (after == allAllowed || after == Edited(allAllowed, keys))));
    if (code == 0) FUZZ_CHECK(after.size() == kTableSize);
  }
  for (const std::string& name : fake::FileNames()) FUZZ_CHECK(name == kTablePath);
  return 0;
}
