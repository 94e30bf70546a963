#pragma once
// The one seam between the two programs and the outside world: command line and
// environment, clock, DOS-style files, the sysop's console and keyboard, the speaker,
// the software interrupts (FOSSIL line, time slice, cursor) and the end of the program.
// Implemented twice and chosen at link time: platform_posix for the real programs,
// platform_fake for tests. Nothing outside platform/ calls the operating system.

#include <cstdint>
#include <string_view>

#include "platform/counted_string.h"

// ---------------------------------------------------------------- process

// Separator that the door cuts paths at and appends to directories.
constexpr char kPathSeparator = '/';

// Number of parameters after parameter 0.
int ParamCount();
// Parameter `index` of the command line; 0 is the program's full path as it was
// started (made absolute). A parameter that is not present is the empty text.
Text ParamStr(int index);
// Value of the environment variable `name`; empty when it is not set.
Text GetEnvVar(std::string_view name);

// The date and the time of day as GetDate and GetTime give them.
struct DosDate {
  int year = 0;
  int month = 0;
  int day = 0;
  int dayOfWeek = 0;  // 0 Sunday to 6 Saturday
};
struct DosTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};
// The date with the day of the week, from the local clock.
DosDate GetDate();
// The time of day, from the local clock.
DosTime GetTime();
// The local date and time of one moment, with that moment's distance from UTC.
struct DosClock {
  DosDate date;
  DosTime time;
  int utcOffsetMinutes = 0;  // east of Greenwich positive: +60 for CET
};
// The local date and time of now, with its distance from UTC.
DosClock GetClock();
// Waits `milliseconds`. Pending output reaches the sysop and the caller first.
void Delay(unsigned milliseconds);
// Rests until input waits (a local key, a byte or the hang-up of the line) or
// `milliseconds` have passed, whichever comes first; at once when input waits already
// or none can come. Pending output reaches the sysop and the caller first.
void RestUntilInput(unsigned milliseconds);
// Milliseconds on a clock that only goes forward (not the time of day).
long long SteadyMs();

// Why the program ends: an exit with its code, a run-time error with its number (the
// exit code too), or a signal the flow was told of, with its number.
enum class EndCause { Exit, RunTimeError, Signal };
// Ends the program with `exitCode`: pending output is handed on, the sysop's terminal
// is restored (modes, attributes, cursor shown). With EndCause::Signal `exitCode` is the
// signal's number and the program ends by that signal after the restore, so that the
// board sees how it ended. Safe to reach twice; the second call ends at once. The fake
// throws fake::ProgramEnd instead (128 + the number for a signal).
[[noreturn]] void EndProgram(int exitCode, EndCause cause = EndCause::Exit);
// `handler` runs once at the start of the next EndProgram, before anything ends, told
// the cause and the number, so that what the program still has to note reaches its
// files; nullptr removes it. An EndProgram reached inside the handler ends the program
// without it.
void SetEndHandler(void (*handler)(EndCause cause, int number));

// ---------------------------------------------------------------- DOS files
// Every call returns a DOS error number, 0 for success; both implementations give the
// same answers, one table of cases holds them to it. The rules:
// - Names are matched without regard to the letter case of a-z in each path
//   component, the exact name first, as DOS does; a new file is created under the
//   name as given, in the directory as the disk spells it. A missing file gives 2, a
//   missing directory on the way 3.
// - A directory is never a file: opening, creating, replacing, renaming or erasing one
//   gives 5, and so does a rename onto one.
// - A file whose mode has no write bit is read-only for everybody (root included):
//   opening it for writing, creating it anew, replacing it (DosReplaceFile) and
//   erasing it give 5; reading it is allowed.
// - Opening never waits: a FIFO or a terminal opens at once, and DosIsDevice tells it
//   from a file on disk. DosReplaceFile refuses a device (5).
// - A handle opened for reading only refuses writing and truncating (5); a closed
//   handle gives 6 to every call.
// - Nothing is written into a directory that every user may write and that has no
//   sticky bit (anybody may swap any name there): every call that writes a file there
//   gives 5, and the directory is named once on standard error.

// The DOS error numbers that the file calls return.
enum DosError : int {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosFileExists = 80,     // a new file's name is taken
  kDosReadPastEnd = 100,   // a record read short
  kDosDiskWrite = 101,     // a record write short, disk full
};

// An open file: the handle the platform gave, -1 when none is open.
struct DosFile {
  int handle = -1;
};

// Opens an existing file for reading and writing (DOS access code 2).
int DosOpen(std::string_view path, DosFile& file);
// Opens an existing file for reading only (text input).
int DosOpenReadOnly(std::string_view path, DosFile& file);
// DosOpen, and a create (a new file, or an existing one emptied, for reading and
// writing), for a file in a directory that others may write (the chat log): a symbolic
// link on the way is followed only when it belongs to the program's user or to root,
// or, outside a directory that others may fill (writable by all, or by its group and
// sticky), to the owner of the directory it stands in (who there may be a stranger who
// made it first); and in a directory that others may fill the file must belong to
// the program's user, to root or to the directory's owner; any other link or file
// there gives 5, untouched (never emptied).
int DosOpenNoForeignLink(std::string_view path, DosFile& file);
int DosCreateNoForeignLink(std::string_view path, DosFile& file);
// DOS's create-new (function 5Bh) for such a file: makes it only when nothing stands at
// its name, so that two programs making it at once never empty each other's bytes;
// 80 when a file or link is there already (a foreign link: 5, as above). The new file
// is held as DosOpenToAppend holds its file until it is closed, from before anybody
// else can open it: what its maker writes first stands first.
int DosCreateNew(std::string_view path, DosFile& file);
// DosOpenNoForeignLink for appending to a file that several programs append to, on
// one host or several sharing the directory: every write goes to the file's end, and
// until the file is closed it is held against every other DosOpenToAppend,
// DosCreateNew and DosAppend of it (an advisory lock; one that another keeps longer
// than an append takes is waited for a few seconds, then the append goes on without
// it). Reading, seeking and truncating work as on any open file.
int DosOpenToAppend(std::string_view path, DosFile& file);
// Makes the file at `path` hold exactly `count` bytes, creating it when missing. No
// reader ever finds it empty or shorter than it was, and a program killed at any
// moment leaves the old bytes or the new ones. An existing file keeps its owner,
// group, mode and every other name it has: a symbolic link is followed and its
// target rewritten in the target's directory, but only a link of the program's user,
// of root or of the owner of the directory it stands in (another user's gives 5, its
// target untouched); other hard links see the new bytes.
// The rule: when nothing is lost by it (a plain file with one name and no extended
// attributes, the owner and group restorable, the directory writable) the bytes go
// to a new file beside it (created with no access for others, given the old owner,
// group and mode, then renamed over it); otherwise, and whenever that new file cannot
// be made whole (a full disk among the causes), the file is overwritten in place with
// one write of all bytes, then cut behind them, which needs no new room. Leftovers of
// rewrites that were killed before their rename are removed. A read-only file, a
// directory or a device gives 5; a full disk 101 only where the bytes do not fit even
// in place, or the file is new.
int DosReplaceFile(std::string_view path, const void* bytes, int count);
// Reads up to `count` bytes; `got` < `count` only at the end of the file.
int DosRead(DosFile file, void* buffer, int count, int& got);
// Writes `count` bytes; `written` < `count` when the disk is full.
int DosWrite(DosFile file, const void* buffer, int count, int& written);
// Moves to byte `position` from the start.
int DosSeek(DosFile file, long position);
// The length of the file in bytes.
int DosFileSize(DosFile file, long& size);
// Cuts the file at the current position.
int DosTruncate(DosFile file);
// Sets `device`: true when the open file is no file on disk but a device (a FIFO, a
// socket, a terminal), as DOS's IOCTL 4400h told them apart.
int DosIsDevice(DosFile file, bool& device);
// Closes the file; the handle becomes -1.
int DosClose(DosFile& file);
// Appends `count` bytes at the end of `path` in one write, creating the file when it is
// missing, and closes it again, held as DosOpenToAppend holds its file: programs that
// append to one file at the same time, also from two hosts, never mix their bytes. 101 when fewer were written. The file may lie where others write
// (a record that several nodes share): a link at its name is followed, and a file
// there is written, only as DosOpenNoForeignLink allows (never one that another user
// made first: 5). A new file holds private text (records, transcripts): it is made
// with mode 0600, or DOOR_RECORD_MODE (octal, at most 0666), less the umask.
int DosAppend(std::string_view path, const void* bytes, int count);

// ---------------------------------------------------------------- sysop's console
// The local screen receives code page 437 bytes with ANSI sequences, shown as the PC
// screen with ANSI.SYS showed them. Output is gathered within a burst and handed on
// before every wait and at the end.

// Opens the channel to the sysop's screen (the DOS device "CON").
int ConsoleOpen();
// Writes bytes to the sysop's screen, unchanged and in order.
int ConsoleWrite(const char* bytes, int count);
// True when a key is waiting at the local keyboard.
bool ConsoleKeyPressed();
// Takes one key byte, waiting for one; an extended key comes as 0, then its scan code.
// Without a keyboard (ConsoleKeyCanArrive false) it returns 0 at once.
std::uint8_t ConsoleReadKey();
// True while a key can still come: a local keyboard is there, or keys it gave wait;
// false is said once on standard error, as for InputCanArrive.
bool ConsoleKeyCanArrive();
// True while any input can still come: a key (ConsoleKeyCanArrive), or a byte or the
// hang-up of a line that is up, or bytes it gave that wait. False means that no wait for
// input can ever end; the platform says so once on standard error, the program decides.
bool InputCanArrive();

// True when a sysop console takes the call's events (a console socket is attached).
bool ConsoleReportsWanted();
// Tells such a console what the call does: an event name and up to two fields, code
// page 437 text, after the screen output so far. Nothing without one.
void ConsoleReport(std::string_view event, std::string_view first = {}, std::string_view second = {});
// Tells such a console the chat's text as a pane takes it (the sysop's pane when
// `sysop`): code page 437 characters, 8 for the pane's last character taken back, 13
// for the end of its line; an empty `text` says that the pane takes keys from now on.
// Nothing without a console, or for one that predates it.
void ConsoleReportChat(bool sysop, std::string_view text);
// One line for the sysop on standard error (a board's log), unless standard error is
// the caller's line; UTF-8 text without control characters. The fake keeps the lines.
void SysopNotice(std::string_view line);

// Switches the speaker tone on; 18 Hz or less gives no tone.
void SoundOn(int hertz);
// Switches the speaker tone off.
void SoundOff();

// ---------------------------------------------------------------- software interrupts

// A CPU register block as DOS programs hand it to a software interrupt. In a flat
// address space the far pointer ES:DI is carried whole in `esdi`.
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0;
  std::uint16_t flags = 0;
  const void* esdi = nullptr;

  constexpr std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  constexpr std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  constexpr void SetAh(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  constexpr void SetAl(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
};

// The software interrupts that the door raises through Intr.
constexpr int kIntVideo = 0x10;      // AH 01h, CX = cursor shape (FFFFh hides it)
constexpr int kIntFossil = 0x14;     // the FOSSIL line driver
constexpr int kIntMultiplex = 0x2F;  // AX 1680h releases the time slice

// The FOSSIL functions (in AH, the port in DX) that the door calls and both drivers
// answer, with what they answer:
constexpr std::uint8_t kFossilSetFormat = 0x00;    // AL = speed and format byte
constexpr std::uint8_t kFossilSendChar = 0x01;     // AL = the character, waits for room
constexpr std::uint8_t kFossilReceiveChar = 0x02;  // AX = the next byte, waiting for it
constexpr std::uint8_t kFossilStatus = 0x03;       // AX = the status word below
constexpr std::uint8_t kFossilInit = 0x04;         // AX = kFossilSignature
constexpr std::uint8_t kFossilSendBlock = 0x19;    // CX bytes at ES:DI; AX = the count taken
// AX after function 04h when a driver serves the port; any other value: no driver.
constexpr std::uint16_t kFossilSignature = 0x1954;
// The status word: every FOSSIL sets bit 3 and reports its transmitter empty; bit 7 is
// the carrier, bit 8 received data waiting. A port no driver serves gives 0.
constexpr std::uint16_t kFossilStatusAlways = 0x0008;
constexpr std::uint16_t kFossilTransmitEmpty = 0x6000;
constexpr std::uint16_t kFossilCarrier = 0x0080;
constexpr std::uint16_t kFossilDataReady = 0x0100;
// What a driver hands the door when the caller hangs up, as a modem reported it; after
// it, function 02h answers 0 at once and bytes sent are lost.
constexpr char kFossilNoCarrierText[] = "\r\nNO CARRIER\r\n";

// True when the line's setting asks for lean output (the option ,lean): the door leaves
// out what would change nothing on the caller's screen. False without a line.
bool LineLeanOutput();
// True when the line's setting says the caller's terminal has scrolling margins (the
// option ,margins, which implies ,lean): a pane scrolls by the terminal. False without a
// line.
bool LineScrollMargins();
// True when the line's setting says the terminal has left and right margins as well
// (the option ,lrmargins, which implies ,margins): a pane scrolls without the columns
// beside it. False without a line.
bool LineSideMargins();
// True when function 04h did not bring the line up because the sysop ended the wait
// for a caller at the keyboard (listen: lines): the program is then to end, exit code
// 0, before it says anything of the line. The driver reports it; the door's flow ends.
bool LineWaitEnded();

// Raises software interrupt `number` with `regs`; the registers come back as the
// handler left them. Int 14h reaches the loaded line driver (none: AX is returned
// unchanged on function 04h); int 2Fh AX=1680h sleeps until input comes (at once when
// some waits already, or when none can come: InputCanArrive); int 10h AH=01h sets the
// local cursor.
void Intr(int number, Registers& regs);

// ---------------------------------------------------------------- program start

// The real programs' main: sets up the terminal, the line driver and the command
// line, runs `entry`, then ends the program with exit code 0.
int RunProgram(int argc, char** argv, void (*entry)());
