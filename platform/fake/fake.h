#pragma once
// The scripted platform for tests. A test resets it, scripts what the outside world
// will do (command line, environment, clock, local keys, bytes and carrier on the line,
// files and failing file calls) and then reads what the program did (bytes to each
// side in order, files, speaker, interrupts, exit code). fake.cpp owns all of that
// world's state but the disk's, which is fake_disk.cpp's.
//
// Time is fake: it starts at the scripted clock and moves only when the program waits
// (Delay, a time-slice release, a blocking key read, a blocking line read). A wait
// with nothing scripted ever to come throws ScriptExhausted at once, so a test never
// hangs; so does fake time passing the limit (two hours by default).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace fake {

// Thrown by EndProgram. Deliberately not a std::exception.
struct ProgramEnd {
  int code;
};
// Thrown when the program waits for input that the script will never give.
struct ScriptExhausted {
  const char* what;
};

// Back to a fresh world: parameters {"/door/chatdoor"}, empty environment, clock at
// Monday 2026-12-21 12:00:00.00, no files, no keys, no line driver, nothing recorded.
void Reset();

// ---- process
void SetParams(std::initializer_list<std::string_view> params);  // parameter 0 first
void SetEnv(std::string_view name, std::string_view value);       // what GetEnvVar answers
void SetClock(DosDate date, DosTime time);  // the moment fake time 0 stands for
void SetUtcOffset(int minutes);             // GetClock's offset, +60 (CET) after Reset
long NowMs();                               // fake milliseconds since the start
void SetTimeLimitMs(long limit);            // waiting beyond this throws ScriptExhausted
// A caught signal `number` reaches the program's flow at `atMs`: the wait that passes
// that moment ends the program by it, EndProgram(number, EndCause::Signal).
void SignalAt(long atMs, int number);

// ---- local keyboard: bytes as ConsoleReadKey returns them, waiting from `atMs` on
void QueueKeys(std::string_view keys, long atMs = 0);
// No local keyboard from now on (a door without a terminal): no key can come.
void RemoveKeyboard();

// ---- the line (int 14h)
struct FossilSetup {
  bool present = true;        // function 04h answers 1954h
  bool carrier = true;        // carrier at the start
  unsigned firstPort = 0;     // ports served: firstPort..lastPort
  unsigned lastPort = 15;
  bool lean = false;          // the option ,lean: LineLeanOutput answers true
  bool margins = false;       // the option ,margins: LineScrollMargins (and LineLeanOutput)
                              // answer true
  bool sideMargins = false;   // the option ,lrmargins: LineSideMargins answers true, and so
                              // do the two above
  bool waitEnded = false;     // the sysop ends the wait for a caller: 04h brings no line
                              // up and LineWaitEnded answers true
};
// A FOSSIL driver answers int 14h from now on, as `setup` says.
void LoadFossil(FossilSetup setup = {});
// Bytes that arrive from the caller from `atMs` on.
void QueueLine(std::string_view bytes, long atMs = 0);
// The carrier drops at `atMs` (and stays down).
void DropCarrierAt(long atMs);

// ---- files (an in-memory disk; paths as the program forms them)
void PutFile(std::string_view path, std::string_view bytes, bool readOnly = false);
// The file (or the link) at `path`, found as the program's calls find names, is gone;
// no file call, nothing counted. Nothing there: nothing happens.
void RemoveFile(std::string_view path);
// A FIFO that nobody writes: it opens, DosIsDevice says so, a read throws ScriptExhausted.
void PutFifo(std::string_view path);
// A symbolic link at `path` to `target` (absolute, or from the link's directory).
// `foreign`: it belongs to another user than the program's or the directory owner's.
void PutLink(std::string_view path, std::string_view target, bool foreign = false);
std::map<std::string, std::string> Links();   // every link and its target
void MakeDir(std::string_view path);          // with every directory above it
// A directory that every user may write and that has no sticky bit: the calls that
// write a file there give 5.
void MakeOpenDir(std::string_view path);
bool HasFile(std::string_view path);          // exact name, as created
std::string FileBytes(std::string_view path); // exact name; empty when missing
std::vector<std::string> FileNames();         // every file, sorted
std::vector<std::string> DirNames();          // every directory, sorted ("/" first)
// The `nth` file call from now (1 = the next one) fails with `dosError`; with
// `fromThenOn` every later one fails too. Counted: open, create, replace, read, write,
// seek, size, truncate, device test, close, append.
void FailFileCall(int nth, int dosError, bool fromThenOn = false);
int FileCallCount();                          // file calls made since Reset
// Runs `action` (what another program does meanwhile, e.g. PutFile) just before the
// `nth` file call from now on.
void BeforeFileCall(int nth, std::function<void()> action);
// Total bytes the disk holds; writes beyond it are short (disk full).
void SetDiskCapacity(long bytes);

// ---- what the program did
enum class Side { Local, LineChar, LineBlock };
struct Output {
  Side side;
  std::string bytes;  // one call's bytes
};
// Every output call in order: ConsoleWrite and the plain console (Local), function 01h
// (LineChar, one byte) and function 19h (LineBlock).
const std::vector<Output>& Outputs();
std::string LocalBytes();  // all Local bytes joined
std::string LineBytes();   // all bytes sent to the caller joined

// One change of the speaker: when, and to which tone.
struct Tone {
  long atMs;
  int hertz;  // 0: off
};
const std::vector<Tone>& Tones();  // every SoundOn and SoundOff, in order

// One software interrupt the program raised, with its registers.
struct Interrupt {
  int number;
  Registers in;   // as handed over
  Registers out;  // as returned
};
// Every Intr call, int 2Fh excepted (too many to keep).
const std::vector<Interrupt>& Interrupts();
int TimeSliceReleases();  // int 2Fh AX=1680h calls
bool CursorHidden();      // the last int 10h AH=01h hid the cursor
int ConsoleOpens();       // ConsoleOpen calls
// A sysop console that takes events (off after Reset), and every ConsoleReport made
// while it does, as "event|first|second".
void WantReports(bool wanted);
const std::vector<std::string>& Reports();
// Every ConsoleReportChat made while reports are wanted: its side (S or U) and its
// text, "*" for an empty one.
const std::string& ChatReports();
// Every SysopNotice line, in order.
const std::vector<std::string>& Notices();

// Runs `entry` (a program's entry or any piece of it) and returns the exit code that
// EndProgram received, or -1 when `entry` returned without ending the program.
// ScriptExhausted passes through to the test.
int Run(void (*entry)());
// Run for any callable, a lambda with captures too.
template <typename F>
int RunFn(F&& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end.code;
  }
  return -1;
}

}  // namespace fake
