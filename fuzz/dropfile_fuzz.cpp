// Fuzz target: the board's drop file EXITINFO.BBS of any length and content, read and
// updated by IsLocalCall, ReadCallerNames, SetWantChat and StorePageReason (a reason
// taken from the input), with or without a failing file call. After every operation
// the file is exactly as before or exactly the intended record, never short, and never
// a second file beside it. A FIFO in the file's place is never read.
//
// Input: flags, fault call, fault error, reason length, the reason, then the file.

#include <cstdint>
#include <string>

#include "board_files/exit_info.h"
#include "fuzz/door_world.h"
#include "fuzz/fuzz_input.h"
#include "platform/fake/fake.h"

namespace {

enum Flag : std::uint8_t {
  kWantChat = 1,      // the flag SetWantChat is given
  kReadOnly = 2,      // the drop file is read-only (counts as missing)
  kMissing = 4,       // there is no drop file; with kReadOnly a FIFO in its place
  kRaSlash = 8,       // RA already ends in a separator
  kFaultOnce = 16,    // one file call fails
  kFaultOnward = 32,  // that call and every later one fail
  kPadRecord = 64,    // the file is cut or padded to one whole record
  kNoRa = 128,        // RA is not set
};

constexpr int kErrors[] = {2, 5, 100, 101};

struct Run {
  std::uint8_t flags = 0;
  int failAt = 0;  // 0: no failing call
  int error = 0;
  std::string reason;
  std::string file;
};

std::string CountedName(const std::string& record, std::size_t offset) {
  const std::size_t length = static_cast<std::uint8_t>(record[offset]);
  return record.substr(offset + 1, length < 20 ? length : 20);
}

// The file's whole record after one update, or empty when the update touches nothing.
std::string Updated(const Run& run, const std::string& before, bool wantChat) {
  std::string record = before.substr(0, fuzz::kDropSize);
  if (wantChat) {
    record[1317] = (run.flags & kWantChat) ? '\x01' : '\0';
  } else {
    const std::size_t count = run.reason.size() < 80 ? run.reason.size() : 80;
    record[2182] = static_cast<char>(count);
    record.replace(2183, count, run.reason.substr(0, count));
  }
  return record;
}

void CheckOperations(const Run& run) {
  const bool faults = run.failAt > 0;
  const bool usable = !(run.flags & (kMissing | kReadOnly));
  auto present = [&] { return fake::HasFile(fuzz::kDropPath); };
  // Every operation ends normally, by the not-set stop of RA, by a short record (100)
  // or, when a call fails, by that call's error.
  auto checkEnd = [&](int code, bool stopsWithoutRa) {
    if (run.flags & kNoRa) {
      FUZZ_CHECK(code == (stopsWithoutRa ? 0 : -1));
      return;
    }
    FUZZ_CHECK(code == -1 || code == 100 || (faults && code == run.error));
    if (!faults && usable) FUZZ_CHECK((code == 100) == (run.file.size() < fuzz::kDropSize));
    if (!faults && !usable) FUZZ_CHECK(code == -1);
  };
  auto checkNoTemp = [&] {
    for (const std::string& name : fake::FileNames()) FUZZ_CHECK(name == fuzz::kDropPath);
  };

  bool local = false;
  int code = fuzz::RunDoor([&] { local = IsLocalCall(); });
  checkEnd(code, true);
  if (code == -1 && !faults && usable) FUZZ_CHECK(local == (run.file[0] == 0 && run.file[1] == 0));
  if (code == -1 && !usable) FUZZ_CHECK(local);

  code = fuzz::RunDoor(ReadCallerNames);
  checkEnd(code, false);
  if (code == -1 && !faults && usable && !(run.flags & kNoRa)) {
    FUZZ_CHECK(CallerName().View() == CountedName(run.file, 241));
    FUZZ_CHECK(CallerHandle().View() == CountedName(run.file, 507));
  } else if (code == -1 && (!usable || (run.flags & kNoRa))) {
    FUZZ_CHECK(CallerName() == "local" && CallerHandle() == "local");
  }

  for (const bool wantChat : {true, false}) {
    const bool existed = present();
    const std::string before = fake::FileBytes(fuzz::kDropPath);
    code = fuzz::RunDoor([&] {
      if (wantChat) {
        SetWantChat(run.flags & kWantChat);
      } else {
        StorePageReason(Text(run.reason));
      }
    });
    checkEnd(code, true);
    FUZZ_CHECK(present() == existed);
    const std::string after = fake::FileBytes(fuzz::kDropPath);
    const bool whole = before.size() >= fuzz::kDropSize;
    FUZZ_CHECK(after == before || (whole && after == Updated(run, before, wantChat)));
    if (code == -1 && usable && whole && !faults && !(run.flags & kNoRa)) {
      FUZZ_CHECK(after == Updated(run, before, wantChat));
    }
    checkNoTemp();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  Run run;
  run.flags = input.Byte();
  const int failAt = 1 + input.Below(48);
  const int error = kErrors[input.Below(4)];
  if (run.flags & (kFaultOnce | kFaultOnward)) {
    run.failAt = failAt;
    run.error = error;
  }
  run.reason = input.Bytes(input.Byte());
  run.file = input.Rest();
  if (run.flags & kPadRecord) run.file.resize(fuzz::kDropSize, '\0');

  fake::Reset();
  ResetDoorState();
  if (!(run.flags & kNoRa)) fake::SetEnv("RA", (run.flags & kRaSlash) ? "/ra/" : "/ra");
  fake::MakeDir("/ra");
  if ((run.flags & kMissing) && (run.flags & kReadOnly)) {
    fake::PutFifo(fuzz::kDropPath);  // never read: a read would wait for ever
  } else if (!(run.flags & kMissing)) {
    fake::PutFile(fuzz::kDropPath, run.file, run.flags & kReadOnly);
  }
  if (run.failAt > 0) fake::FailFileCall(run.failAt, run.error, run.flags & kFaultOnward);
  CheckOperations(run);
  return 0;
}
