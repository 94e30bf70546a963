// The seam's contract: one table of cases run against both implementations, the fake
// and the real system, each through its own small world (contract_world.h). The DOS
// file calls on a plain file, a missing one, a read-only one, a directory, a FIFO, a
// symbolic link, a name in another letter case and a directory open to all; the FOSSIL functions on a live line, a hung-up one and with
// no driver, and the end of a hung-up line's input; what a line's setting says of the
// caller's terminal; the rest that waits for input or its time.

#include <cstdio>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/platform/contract_world.h"

namespace {

// Every file case starts from this world.
void Arrange() {
  // The names mix upper and lower case on purpose: a case that asks for "a.TXT" or "DIR/IN.TXT"
  // then shows that matching ignores case, and the listing afterwards shows that the spelling on
  // disk stayed as it was put here.
  world::PutFile("A.Txt", "old");
  world::PutFile("Ro.Txt", "ro", true);
  world::MakeDir("Dir");
  world::PutFile("Dir/In.Txt", "in");
}
// This must match what Arrange() builds, in the sorted form that world::Listing() gives. A file
// added to Arrange() has to be added here and in the listings written out in the DosFileCalls
// table.
constexpr char kUnchanged[] = "A.Txt=old Dir/ Dir/In.Txt=in Ro.Txt=ro";

std::string At(std::string_view name) { return world::Root() + "/" + std::string(name); }

// The answer, and after a colon what the call gave besides (bytes read, a size).
std::string Answer(int error, const std::string& detail = "") {
  // The detail is dropped on an error, so a refused call reads "5" whatever its out-parameter
  // holds, while a size of 3 reads "0:3". An empty detail leaves out the colon too.
  return std::to_string(error) + (error == kDosOk && !detail.empty() ? ":" + detail : "");
}

// The handle is closed only after a successful open, and the result of the close is not part of
// the answer.
std::string Open(std::string_view name) {
  DosFile file;
  const int error = DosOpen(At(name), file);
  if (error == kDosOk) DosClose(file);
  return Answer(error);
}

// The result of DosRead is not looked at. If it gave no bytes, `got` would stay 0 and the answer
// would be a bare "0", which fails a case that wants "0:in". The buffer takes 16 bytes, so a case
// with a longer file would see only its start.
std::string OpenRead(std::string_view name) {
  DosFile file;
  const int error = DosOpenReadOnly(At(name), file);
  if (error != kDosOk) return Answer(error);
  char bytes[16];
  int got = 0;
  DosRead(file, bytes, sizeof bytes, got);
  DosClose(file);
  return Answer(error, std::string(bytes, static_cast<std::size_t>(got)));
}

// A whole replacement of the file's bytes.
std::string Replace(std::string_view name) { return Answer(DosReplaceFile(At(name), "new", 3)); }

// DosOpenNoForeignLink, or DosCreateNoForeignLink writing "new".
std::string OpenOwnOnly(std::string_view name, bool create) {
  // Once the file is open, the answer is that of the close. The write's own result is not
  // reported, but bytes that went missing show in the listing that RunFileCases compares next.
  DosFile file;
  const int error = create ? DosCreateNoForeignLink(At(name), file) : DosOpenNoForeignLink(At(name), file);
  if (error != kDosOk) return Answer(error);
  int written = 0;
  if (create) DosWrite(file, "new", 3, written);
  return Answer(DosClose(file));
}

// Stands in the table for creating over whatever has the name: an existing "A.Txt" is emptied and
// rewritten, while CreateNew on the same name is refused with 80.
std::string Create(std::string_view name) { return OpenOwnOnly(name, true); }

// DosCreateNew writing "new".
std::string CreateNew(std::string_view name) {
  // When the name is taken the function returns before the write, so the old bytes must still be
  // in the listing: "a.txt" gives "80" and "A.Txt=old".
  DosFile file;
  const int error = DosCreateNew(At(name), file);
  if (error != kDosOk) return Answer(error);
  int written = 0;
  DosWrite(file, "new", 3, written);
  return Answer(DosClose(file));
}

// Adds two bytes, so "old" becomes "old+x". A missing file is made and holds just "+x".
std::string Append(std::string_view name) { return Answer(DosAppend(At(name), "+x", 2)); }

// DosOpenToAppend writing "+x" after a seek to the start, or after a cut behind byte
// `cutAt`: the write goes to the end either way.
std::string AppendThrough(std::string_view name, long cutAt = -1) {
  DosFile file;
  int error = DosOpenToAppend(At(name), file);
  if (error != kDosOk) return Answer(error);
  error = DosSeek(file, cutAt < 0 ? 0 : cutAt);
  if (error == kDosOk && cutAt >= 0) error = DosTruncate(file);
  int written = 0;
  if (error == kDosOk) error = DosWrite(file, "+x", 2, written);
  const int closed = DosClose(file);
  return Answer(error != kDosOk ? error : closed);
}

// Opens without waiting, and tells a device from a file on disk.
std::string OpenAndAsk(std::string_view name) {
  // The read-only open matters for the FIFO case: nobody writes to that FIFO, so an open that
  // waited for a writer would hang the test here instead of failing it.
  DosFile file;
  const int error = DosOpenReadOnly(At(name), file);
  if (error != kDosOk) return Answer(error);
  bool device = false;
  // After a successful open the answer carries the error of this question, and the word "device"
  // or "file" follows only if it succeeded.
  const int asked = DosIsDevice(file, device);
  DosClose(file);
  return Answer(asked, device ? "device" : "file");
}

std::string SizeOf(std::string_view name) {
  DosFile file;
  int error = DosOpenReadOnly(At(name), file);
  if (error != kDosOk) return Answer(error);
  // Starts at a value no file can have, so a call that reports success without setting the size
  // shows as "0:-1".
  long size = -1;
  error = DosFileSize(file, size);
  DosClose(file);
  return Answer(error, std::to_string(size));
}

// Cuts the file after its first byte, through a handle opened read-write or read-only.
std::string TruncateAfterOne(std::string_view name, bool readWrite) {
  DosFile file;
  int error = readWrite ? DosOpen(At(name), file) : DosOpenReadOnly(At(name), file);
  if (error != kDosOk) return Answer(error);
  // DosTruncate cuts at the handle's position, so the seek has to come first: position 1 turns
  // "old" into "o". A failed seek skips the cut, and the handle is closed either way.
  error = DosSeek(file, 1);
  if (error == kDosOk) error = DosTruncate(file);
  DosClose(file);
  return Answer(error);
}

// Writes "x" at `position` through a handle opened read-write or read-only.
std::string WriteAt(std::string_view name, long position, bool readWrite) {
  DosFile file;
  int error = readWrite ? DosOpen(At(name), file) : DosOpenReadOnly(At(name), file);
  if (error != kDosOk) return Answer(error);
  // The position decides what the write does to "old": at 1 it overwrites and gives "oxd", at 3 it
  // extends and gives "oldx". An error from the seek, as wanted for position -1, skips the write
  // and becomes the answer.
  error = DosSeek(file, position);
  // Only a write that sets the count can give the wanted "0:1"; a count left alone would read
  // "0:-1".
  int written = -1;
  if (error == kDosOk) error = DosWrite(file, "x", 1, written);
  DosClose(file);
  return Answer(error, std::to_string(written));
}

std::string OnClosedHandle() {
  // The handle was never opened, so this checks the state that DosFile starts in. Each of the
  // three calls must answer 6 by itself, which gives "6 6 6".
  DosFile closed;
  long size = 0;
  char byte = 0;
  int got = 0;
  return Answer(DosFileSize(closed, size)) + " " + Answer(DosRead(closed, &byte, 1, got)) + " " +
         Answer(DosClose(closed));
}

// A file case: the call, its answer, and the listing of the world afterwards.
struct FileCase {
  // Printed with a failure through SCOPED_TRACE, since all rows share the same two EXPECT lines.
  const char* name;
  // A plain function pointer, so the lambdas in the tables can capture nothing. What a case needs
  // has to stand as a literal in its call.
  std::string (*call)();
  // Compared with a std::string, so the text counts and not the pointer.
  const char* want;
  // The whole world and not just the file named, so a stray file left beside it or a changed
  // neighbour fails the case.
  const char* after;
};

// Each case in a fresh world that `arrange` builds.
template <std::size_t N>
void RunFileCases(const FileCase (&cases)[N], void (*arrange)()) {
  // N is deduced from the array, so a row added to a table runs without a count to update.
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh() has to precede arrange(), which only adds to the world. The rows can then be
    // reordered or removed, as none sees what an earlier one wrote.
    world::Fresh();
    arrange();
    // The call comes before the listing, which is its after-picture. EXPECT lets the remaining
    // rows run when this one fails.
    EXPECT_EQ(c.call(), c.want);
    EXPECT_EQ(world::Listing(), c.after);
  }
}

TEST(SeamContract, DosFileCalls) {
  const FileCase cases[] = {
      {"open, another case", [] { return Open("a.TXT"); }, "0", kUnchanged},
      {"open, missing", [] { return Open("none"); }, "2", kUnchanged},
      {"open, missing directory", [] { return Open("nodir/a.txt"); }, "3", kUnchanged},
      {"open, a file as directory", [] { return Open("a.txt/x"); }, "3", kUnchanged},
      {"open, read-only", [] { return Open("ro.txt"); }, "5", kUnchanged},
      {"open, directory", [] { return Open("dir"); }, "5", kUnchanged},
      {"read-only open, another case", [] { return OpenRead("DIR/IN.TXT"); }, "0:in", kUnchanged},
      {"read-only open, read-only", [] { return OpenRead("RO.TXT"); }, "0:ro", kUnchanged},
      {"read-only open, missing", [] { return OpenRead("none"); }, "2", kUnchanged},
      {"read-only open, directory", [] { return OpenRead("Dir"); }, "5", kUnchanged},
      {"create, another case", [] { return Create("a.txt"); }, "0", "A.Txt=new Dir/ Dir/In.Txt=in Ro.Txt=ro"},
      {"create, missing", [] { return Create("dir/New.Txt"); }, "0",
       "A.Txt=old Dir/ Dir/In.Txt=in Dir/New.Txt=new Ro.Txt=ro"},
      {"create, missing directory", [] { return Create("nodir/New.Txt"); }, "3", kUnchanged},
      {"create, read-only", [] { return Create("ro.txt"); }, "5", kUnchanged},
      {"create, directory", [] { return Create("DIR"); }, "5", kUnchanged},
      {"create new, another case", [] { return CreateNew("a.txt"); }, "80", kUnchanged},
      {"create new, missing", [] { return CreateNew("dir/New.Txt"); }, "0",
       "A.Txt=old Dir/ Dir/In.Txt=in Dir/New.Txt=new Ro.Txt=ro"},
      {"create new, missing directory", [] { return CreateNew("nodir/New.Txt"); }, "3", kUnchanged},
      {"create new, directory", [] { return CreateNew("DIR"); }, "5", kUnchanged},
      {"replace, another case", [] { return Replace("a.txt"); }, "0", "A.Txt=new Dir/ Dir/In.Txt=in Ro.Txt=ro"},
      {"replace, missing", [] { return Replace("New.Txt"); }, "0",
       "A.Txt=old Dir/ Dir/In.Txt=in New.Txt=new Ro.Txt=ro"},
      {"replace, missing directory", [] { return Replace("nodir/New.Txt"); }, "3", kUnchanged},
      {"replace, read-only", [] { return Replace("ro.txt"); }, "5", kUnchanged},
      {"replace, directory", [] { return Replace("dir"); }, "5", kUnchanged},
      {"append, another case", [] { return Append("a.txt"); }, "0", "A.Txt=old+x Dir/ Dir/In.Txt=in Ro.Txt=ro"},
      {"append, missing", [] { return Append("Dir/New.Log"); }, "0",
       "A.Txt=old Dir/ Dir/In.Txt=in Dir/New.Log=+x Ro.Txt=ro"},
      {"append, read-only", [] { return Append("ro.txt"); }, "5", kUnchanged},
      {"append, directory", [] { return Append("dir"); }, "5", kUnchanged},
      {"open to append: writes go to the end", [] { return AppendThrough("A.TXT"); }, "0",
       "A.Txt=old+x Dir/ Dir/In.Txt=in Ro.Txt=ro"},
      {"open to append, cut first", [] { return AppendThrough("a.txt", 1); }, "0",
       "A.Txt=o+x Dir/ Dir/In.Txt=in Ro.Txt=ro"},
      {"open to append, missing", [] { return AppendThrough("none"); }, "2", kUnchanged},
      {"open to append, read-only", [] { return AppendThrough("ro.txt"); }, "5", kUnchanged},
      {"open to append, directory", [] { return AppendThrough("dir"); }, "5", kUnchanged},
      {"a file is no device", [] { return OpenAndAsk("a.txt"); }, "0:file", kUnchanged},
      {"size", [] { return SizeOf("A.TXT"); }, "0:3", kUnchanged},
      {"size, read-only", [] { return SizeOf("ro.txt"); }, "0:2", kUnchanged},
      {"truncate", [] { return TruncateAfterOne("a.txt", true); }, "0", "A.Txt=o Dir/ Dir/In.Txt=in Ro.Txt=ro"},
      {"truncate, read-only handle", [] { return TruncateAfterOne("a.txt", false); }, "5", kUnchanged},
      {"write", [] { return WriteAt("a.txt", 1, true); }, "0:1", "A.Txt=oxd Dir/ Dir/In.Txt=in Ro.Txt=ro"},
      {"write at the end", [] { return WriteAt("a.txt", 3, true); }, "0:1", "A.Txt=oldx Dir/ Dir/In.Txt=in Ro.Txt=ro"},
      {"write, read-only handle", [] { return WriteAt("a.txt", 0, false); }, "5", kUnchanged},
      {"seek before the start", [] { return WriteAt("a.txt", -1, true); }, "5", kUnchanged},
      {"calls on a closed handle", OnClosedHandle, "6 6 6", kUnchanged},
  };
  RunFileCases(cases, Arrange);
}

TEST(SeamContract, SymbolicLinks) {
  // Holds the links as "Name@target", sorted in among the rest. Dir is empty in this world, unlike
  // the one Arrange() builds, so no "Dir/In.Txt" appears.
  constexpr char kLinks[] = "A.Txt=old Dangling@Gone.Txt Dir/ Link@A.Txt Ro.Txt=ro ToDir@Dir ToRo@Ro.Txt";
  // The calls act on what a link leads to. Creating or replacing through "dangling" makes Gone.Txt
  // and leaves the link in place, while CreateNew refuses the same name with 80 because the link
  // itself occupies it.
  const FileCase cases[] = {
      {"open, another case", [] { return Open("LINK"); }, "0", kLinks},
      {"read-only open", [] { return OpenRead("link"); }, "0:old", kLinks},
      {"open, the target missing", [] { return Open("dangling"); }, "2", kLinks},
      {"open, to a directory", [] { return Open("todir"); }, "5", kLinks},
      {"open, the program's own link followed", [] { return OpenOwnOnly("link", false); }, "0", kLinks},
      {"create, the program's own link followed", [] { return OpenOwnOnly("dangling", true); }, "0",
       "A.Txt=old Dangling@Gone.Txt Dir/ Gone.Txt=new Link@A.Txt Ro.Txt=ro ToDir@Dir ToRo@Ro.Txt"},
      {"create", [] { return Create("link"); }, "0",
       "A.Txt=new Dangling@Gone.Txt Dir/ Link@A.Txt Ro.Txt=ro ToDir@Dir ToRo@Ro.Txt"},
      {"create, to a read-only file", [] { return Create("toro"); }, "5", kLinks},
      {"create, to a directory", [] { return Create("todir"); }, "5", kLinks},
      {"create new: a link is a name taken", [] { return CreateNew("dangling"); }, "80", kLinks},
      {"replace: the target is rewritten, the link stays", [] { return Replace("link"); }, "0",
       "A.Txt=new Dangling@Gone.Txt Dir/ Link@A.Txt Ro.Txt=ro ToDir@Dir ToRo@Ro.Txt"},
      {"replace, the target missing", [] { return Replace("dangling"); }, "0",
       "A.Txt=old Dangling@Gone.Txt Dir/ Gone.Txt=new Link@A.Txt Ro.Txt=ro ToDir@Dir ToRo@Ro.Txt"},
      {"replace, to a read-only file", [] { return Replace("toro"); }, "5", kLinks},
      {"replace, to a directory", [] { return Replace("todir"); }, "5", kLinks},
      {"append", [] { return Append("link"); }, "0",
       "A.Txt=old+x Dangling@Gone.Txt Dir/ Link@A.Txt Ro.Txt=ro ToDir@Dir ToRo@Ro.Txt"},
      {"size", [] { return SizeOf("link"); }, "0:3", kLinks},
  };
  RunFileCases(cases, [] {
    world::PutFile("A.Txt", "old");
    world::PutFile("Ro.Txt", "ro", true);
    world::MakeDir("Dir");
    world::PutLink("Link", "A.Txt");
    // Gone.Txt is deliberately not made, so opening this link must give 2, and a create through it
    // has something to bring into being.
    world::PutLink("Dangling", "Gone.Txt");
    world::PutLink("ToRo", "Ro.Txt");
    world::PutLink("ToDir", "Dir");
  });
}

// Anybody may swap the names in a directory that every user may write and that has no
// sticky bit: nothing is written there, while reading goes on.
TEST(SeamContract, ADirectoryOpenToAllIsNeverWritten) {
  constexpr char kOpen[] = "Open/ Open/A.Log=old";
  const FileCase cases[] = {
      {"append", [] { return Append("open/a.log"); }, "5", kOpen},
      {"append, a new file", [] { return Append("open/new.log"); }, "5", kOpen},
      {"open to append", [] { return AppendThrough("open/a.log"); }, "5", kOpen},
      {"open for writing, own links only", [] { return OpenOwnOnly("open/a.log", false); }, "5", kOpen},
      {"create", [] { return Create("open/a.log"); }, "5", kOpen},
      {"create new", [] { return CreateNew("open/new.log"); }, "5", kOpen},
      {"replace", [] { return Replace("open/a.log"); }, "5", kOpen},
      {"replace, a new file", [] { return Replace("open/new.bbs"); }, "5", kOpen},
      {"read-only open", [] { return OpenRead("open/a.log"); }, "0:old", kOpen},
      {"open, as a record is read", [] { return Open("open/a.log"); }, "0", kOpen},
  };
  RunFileCases(cases, [] {
    world::MakeOpenDir("Open");
    world::PutFile("Open/A.Log", "old");
  });
}

TEST(SeamContract, AFifoInAFilesPlace) {
  // "PIPE" against "Pipe" checks that case is ignored for a FIFO too. The listing "Pipe|" after
  // the refused replacement shows that no ordinary file took its place.
  const FileCase cases[] = {
      {"opens at once as a device", [] { return OpenAndAsk("PIPE"); }, "0:device", "Pipe|"},
      {"is never replaced", [] { return Replace("pipe"); }, "5", "Pipe|"},
  };
  RunFileCases(cases, [] { world::PutFifo("Pipe"); });
}

// One int 14h call on port 0; `block` goes with function 19h.
Registers Fossil(std::uint8_t function, std::string_view block = {}) {
  Registers regs;
  // The function number goes in AH with AL zero: 19h becomes AX 1900h. Without a driver the
  // register comes back like this, which is what the "no driver" row expects.
  regs.ax = static_cast<std::uint16_t>(function << 8);
  // A marker value: a call that disturbed BX would show in the second number that Calls() prints.
  regs.bx = 0x1234;
  // CX is 16 bits wide, so a block over 65535 bytes would have its length cut. ES:DI borrows the
  // caller's bytes, which need to last only until Intr returns.
  regs.cx = static_cast<std::uint16_t>(block.size());
  regs.esdi = block.data();
  Intr(kIntFossil, regs);
  return regs;
}

std::string Hex(std::uint16_t value) {
  // Four digits and the terminating zero fit, as a 16-bit value has no more than four hexadecimal
  // digits.
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// AX and BX after each call of `functions`, the caller's bytes last.
std::string Calls(std::initializer_list<std::uint8_t> functions) {
  std::string answers;
  for (const std::uint8_t function : functions) {
    // The block "abc" is passed with every function so that one loop serves them all. Live,
    // function 19h prints "0019>0003,1234", its AX being the three bytes taken.
    const Registers regs = Fossil(function, "abc");
    answers += Hex(function) + ">" + Hex(regs.ax) + "," + Hex(regs.bx) + " ";
  }
  // The caller's side is read after the last call, so it shows the sum of what the whole sequence
  // sent.
  return answers + "caller:" + world::CallerReceived();
}

TEST(SeamContract, FossilFunctions) {
  struct Case {
    const char* name;
    void (*arrange)();
    // The list does not own its numbers; they last as long as the local table that is initialised
    // with them, so a Case should not be kept beyond it.
    std::initializer_list<std::uint8_t> functions;
    const char* want;
  };
  // The status answers differ in two places: 6188h has 0100h more than 6088h while a byte waits,
  // and 6108h lacks the 0080h that a present carrier shows. After the hang-up, function 19h still
  // reports 3 bytes taken although the caller receives none.
  const Case cases[] = {
      {"no driver", [] {}, {0x04, 0x03, 0x02, 0x19},
       "0004>0400,1234 0003>0000,1234 0002>0200,1234 0019>1900,1234 caller:"},
      {"live, nothing waiting", world::LineLive, {0x04, 0x03, 0x19},
       "0004>1954,1234 0003>6088,1234 0019>0003,1234 caller:abc"},
      {"live, a byte waiting",
       [] {
         // The line has to be live before anything is typed. In this row function 02h takes the
         // "x" (78h), so the status falls from 6188h back to 6088h.
         world::LineLive();
         world::CallerTypes("x");
       },
       {0x03, 0x02, 0x03}, "0003>6188,1234 0002>0078,1234 0003>6088,1234 caller:"},
      {"hung up",
       [] {
         // LineLive() has already made one 04h call, so the 04h in this row is a second one, on a
         // line without carrier, and must still answer 1954h.
         world::LineLive();
         world::HangUp();
       },
       {0x04, 0x19, 0x03}, "0004>1954,1234 0019>0003,1234 0003>6108,1234 caller:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world::Fresh();
    c.arrange();
    EXPECT_EQ(Calls(c.functions), c.want);
  }
}

// What the line's setting says of the caller's terminal: lean output, scrolling margins,
// left and right margins too (each implying those before it); nothing without a line.
TEST(SeamContract, TheLineSaysWhatTheCallersTerminalHas) {
  const auto said = [] {
    return std::string(LineLeanOutput() ? "lean" : "-") + (LineScrollMargins() ? " margins" : " -") +
           (LineSideMargins() ? " sides" : " -");
  };
  world::Fresh();
  EXPECT_EQ(said(), "- - -") << "no driver";
  const struct {
    const char* options;
    const char* want;
  } cases[] = {{"", "- - -"}, {",lean", "lean - -"}, {",margins", "lean margins -"}, {",lrmargins", "lean margins sides"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    world::Fresh();
    world::LineLiveWith(c.options);
    EXPECT_EQ(said(), c.want);
  }
}

TEST(SeamContract, AHangUpReadsAsTheModemsTextThenNothing) {
  world::Fresh();
  world::LineLive();
  // Typed before the hang-up, so it must come out ahead of the modem's text and not be lost with
  // the carrier.
  world::CallerTypes("q");
  world::HangUp();
  std::string received;
  // The status is asked before each receive, so the loop takes only bytes that are ready and ends
  // once the line is drained.
  while ((Fossil(kFossilStatus).ax & kFossilDataReady) != 0) {
    received += static_cast<char>(Fossil(kFossilReceiveChar).al());
  }
  EXPECT_EQ(received, std::string("q") + kFossilNoCarrierText);
  EXPECT_EQ(Fossil(kFossilReceiveChar).ax, 0) << "no wait for what can never come";
  // An exact comparison: with the input drained, neither the data-ready bit nor the carrier's may
  // be left over.
  EXPECT_EQ(Fossil(kFossilStatus).ax, kFossilStatusAlways | kFossilTransmitEmpty);
}

// What the seam says of input that may still come, and a key read without a keyboard.
std::string InputNow() {
  // Gives both answers in one string, so a failed comparison shows them together: "key:0 input:1"
  // is a line without a local keyboard.
  return std::string("key:") + (ConsoleKeyCanArrive() ? "1" : "0") + " input:" + (InputCanArrive() ? "1" : "0");
}

TEST(SeamContract, NoWaitForInputThatCanNeverCome) {
  world::Fresh();
  // Fresh() leaves neither keyboard nor driver, so there is no source of input at all.
  EXPECT_EQ(InputNow(), "key:0 input:0");
  EXPECT_EQ(ConsoleReadKey(), 0) << "no keyboard: no wait";

  world::Fresh();
  world::LineLive();
  EXPECT_EQ(InputNow(), "key:0 input:1");
  // The hang-up alone does not turn the answer to 0. That happens only after the loop below has
  // taken the modem's text, so a program that stopped at the hang-up would miss those bytes.
  world::HangUp();
  EXPECT_EQ(InputNow(), "key:0 input:1") << "the modem's text still waits";
  while ((Fossil(kFossilStatus).ax & kFossilDataReady) != 0) Fossil(kFossilReceiveChar);
  EXPECT_EQ(InputNow(), "key:0 input:0");
}

// A rest for input ends when its time is up, at once when input waits, and at once when
// none can ever come; the steady clock goes forward meanwhile.
TEST(SeamContract, ARestEndsWithInputOrItsTime) {
  world::Fresh();
  world::LineLive();
  const long long start = SteadyMs();
  RestUntilInput(30);
  // Only a lower limit is checked, as a real system may well sleep longer than it was asked to.
  EXPECT_GE(SteadyMs() - start, 30) << "no input: the whole time";
  world::CallerTypes("x");
  const long long typed = SteadyMs();
  // Ten minutes is so long that returning early cannot be mistaken for the time running out. If
  // the waiting byte were overlooked, the comparison below would fail.
  RestUntilInput(600000);
  EXPECT_LT(SteadyMs() - typed, 600000) << "input waits: at once";
  // The rest only notices the byte; it must still be there for the program to receive.
  EXPECT_NE(Fossil(kFossilStatus).ax & kFossilDataReady, 0);

  // A fresh world takes the driver away, so the same long rest now has nothing to wait for and
  // must end for that reason.
  world::Fresh();
  const long long nothing = SteadyMs();
  RestUntilInput(600000);
  EXPECT_LT(SteadyMs() - nothing, 600000) << "no input can come: at once";
}

}  // namespace
