#pragma once
// The door I/O tests' common start: a fresh fake world and fresh module state, plus a
// readable transcript of what went to which side.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "doorio/door_io.h"
#include "doorio/fossil.h"
#include "platform/fake/fake.h"
#include "platform/runtime.h"

// A door I/O test: the fake platform and the I/O modules at program start.
class DoorIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    ResetPlainConsole();
    ResetDoorIo();
    ResetFossil();
  }
};

// ESC [ followed by `tail`: a control sequence as the door sends it.
inline std::string Csi(std::string_view tail) { return "\x1b[" + std::string(tail); }

// Every output call in order, one per entry: "L:" the console, "C:" a character sent
// with function 01h, "B:" a block sent with function 19h.
inline std::vector<std::string> Transcript() {
  std::vector<std::string> entries;
  for (const fake::Output& out : fake::Outputs()) {
    const char* tag = out.side == fake::Side::Local ? "L:" : out.side == fake::Side::LineChar ? "C:" : "B:";
    entries.push_back(tag + out.bytes);
  }
  return entries;
}

// The int 14h calls made so far.
inline std::vector<fake::Interrupt> FossilCalls() {
  std::vector<fake::Interrupt> calls;
  for (const fake::Interrupt& call : fake::Interrupts()) {
    if (call.number == kIntFossil) calls.push_back(call);
  }
  return calls;
}

// The sides that output goes to now, as the fake records it: a probe character written
// through the door's routing reaches the sysop's screen, the FOSSIL driver, or both.
inline IoMode RoutedSides() {
  const std::size_t local = fake::LocalBytes().size();
  const std::size_t calls = FossilCalls().size();
  fake::RunFn([] { DoorWriteChar('#'); });
  const bool toLocal = fake::LocalBytes().size() > local;
  const bool toLine = FossilCalls().size() > calls;
  return toLocal && toLine ? IoMode::Both : toLine ? IoMode::RemoteOnly : IoMode::LocalOnly;
}

// True when anything was written to the sysop's screen.
inline bool AnyLocalOutput() {
  for (const fake::Output& out : fake::Outputs()) {
    if (out.side == fake::Side::Local) return true;
  }
  return false;
}
