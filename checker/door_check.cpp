/*
 * Checks a chat door's directory as its user would find it and gathers plain sentences about what
 * would go wrong; an empty list means nothing was found. CheckDoorDirectory finds the user and
 * tests the directory first, since nothing further can be judged without them, then goes through
 * the configuration, the screens and the chat-time table. The configuration is looked at twice,
 * line by line as a person reads it and through ScanConfigFile as the door does, and the two are
 * compared. ScanEveryKeyword must run before the range, layout and path checks, because it fills
 * the settings and line numbers in Config that they use. Access is worked out from owner, group
 * and mode for the given user.
 */
#include "checker/door_check.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>

#include "board_files/door_layout.h"
#include "config/config_reader.h"
#include "config/keyword_table.h"
#include "platform/platform.h"
#include "platform/posix/files/dos_path.h"
#include "terminal/cp437.h"
#include "terminal/utf8.h"

namespace {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
// Counted in code page 437, one byte for each character: 8 for the first word, a blank, 5 for
// "Chat:", a blank, 2 for the day, a blank and 5 for the time make 23. NEXTCHAT-X can therefore be
// 58 at most, as 58 + 23 - 1 = 80.
constexpr int kNextChatLength = 23;  // "Nächster Chat: Mo 18:00"

using Kind = KeywordKind;
// A reference keeps the array type, so std::size gives the number of keywords. The index in this
// table is also the index into Config's settings and lineOf.
constexpr const auto& kKeywords = kKeywordTable;

using Findings = std::vector<std::string>;

// ---------------------------------------------------------------- text

std::string Utf8Of(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    char bytes[4];
    // The cast keeps bytes from 128 up from turning negative where char is signed. Byte 132, an a
    // with two dots in code page 437, becomes U+00E4 and so two bytes of UTF-8; four bytes hold
    // the longest sequence.
    const int n = EncodeUtf8(Cp437ToUnicode(static_cast<std::uint8_t>(c)), bytes);
    out.append(bytes, static_cast<std::size_t>(n));
  }
  return out;
}

// Changes a-z alone, whatever the locale: umlauts and other bytes above 127 stay as they are. 'a'
// is 97, and 97 - 32 gives 65, 'A'.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// A value as the door returns it: a-z in capitals, "_" a blank, at most 255 characters.
std::string AsRead(std::string_view text) {
  std::string out;
  // The cut comes first, but each character maps to exactly one, so cutting afterwards would give
  // the same text. "john_doe" becomes "JOHN DOE".
  for (char c : text.substr(0, 255)) out.push_back(c == '_' ? ' ' : Upper(c));
  return out;
}

// ---------------------------------------------------------------- files and users

struct BoardUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  // Holds the primary group too, so Permitted needs no separate test of gid.
  std::vector<gid_t> groups;
};

// An empty name means the user the check runs as, and that case cannot fail: a uid without a
// passwd entry gets its number as name and its current group alone. False is returned for a given
// name that does not exist.
bool FindUser(const std::string& name, BoardUser& user) {
  const passwd* entry = name.empty() ? getpwuid(getuid()) : getpwnam(name.c_str());
  if (entry == nullptr) {
    if (!name.empty()) return false;
    user.name = std::to_string(getuid());
    user.uid = getuid();
    user.gid = getgid();
    user.groups.push_back(user.gid);
    return true;
  }
  user.name = entry->pw_name;
  user.uid = entry->pw_uid;
  user.gid = entry->pw_gid;
  int count = 64;
  user.groups.resize(static_cast<std::size_t>(count));
  // getgrouplist takes the room in count and leaves the number of groups there. When 64 are too
  // few it returns a negative value with the number needed, so the second call gets a list of that
  // size. The resize after it cuts the list to what was filled; otherwise the zeros left over
  // would count as membership in group 0.
  if (getgrouplist(entry->pw_name, entry->pw_gid, user.groups.data(), &count) < 0) {
    user.groups.resize(static_cast<std::size_t>(count));
    getgrouplist(entry->pw_name, entry->pw_gid, user.groups.data(), &count);
  }
  user.groups.resize(static_cast<std::size_t>(count));
  return true;
}

// Gives for example "owner bbs:users, mode 0640". An owner or group without an entry in the
// system's tables appears as its number, so a file left by a deleted user can still be described.
std::string OwnerAndMode(const struct stat& info) {
  const passwd* owner = getpwuid(info.st_uid);
  const group* grp = getgrgid(info.st_gid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return std::string("owner ") + (owner ? owner->pw_name : std::to_string(info.st_uid)) + ":" +
         (grp ? grp->gr_name : std::to_string(info.st_gid)) + ", mode " + mode;
}

// Whether `user` has the permission `bit` (4 read, 2 write, 1 execute) on `info`.
bool Permitted(const BoardUser& user, const struct stat& info, unsigned bit) {
  // Root reads and writes whatever the mode says and enters every directory, but executes a file
  // only if at least one of the three execute bits is set.
  if (user.uid == 0) return bit != 1 || S_ISDIR(info.st_mode) || (info.st_mode & 0111) != 0;
  // The first class that matches decides alone, as in the kernel: an owner without the bit is
  // refused even when the group or everybody else has it. With mode 0640 and bit 2, the owner's
  // digit 6 allows writing, while the group's digit 4 does not.
  if (info.st_uid == user.uid) return (info.st_mode >> 6 & bit) != 0;
  for (gid_t g : user.groups) {
    if (g == info.st_gid) return (info.st_mode >> 3 & bit) != 0;
  }
  return (info.st_mode & bit) != 0;
}

// The file DOS would take for `path`: each component matched exactly, else ignoring
// case, as the door does (with the rights the check runs with: the board's user's
// when it could switch to them).
std::string DosName(const std::string& path) {
  std::string resolved;
  // A name that cannot be resolved comes back as it was asked for, so the caller's stat fails on
  // it and the finding shows the path the door would look for.
  return ResolveDosPath(path, resolved) == kDosOk ? resolved : path;
}

// The same for a file the door makes when it is missing (a record, a log).
std::string DosNameToCreate(const std::string& path) {
  std::string resolved;
  return ResolveDosPathToCreate(path, resolved) == kDosOk ? resolved : path;
}

std::string Parent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // "/home/door" gives "/home", "/door" gives "/" and a bare name gives ".", so the result can be
  // handed to stat as it is.
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why `user` cannot get at `path` as asked ("" when it can): a directory on the way
// that does not let the user through, a missing file, a missing permission.
std::string AccessProblem(const BoardUser& user, const std::string& path, bool write, bool directory) {
  std::string walked;
  std::size_t from = path[0] == '/' ? 1 : 0;
  walked = path[0] == '/' ? "/" : "";
  // Visits the directories before the last component from left to right and stops at the first
  // that blocks, so the finding names the place to mend. For "/bbs/door/chat.log" it tests "/bbs"
  // and then "/bbs/door"; the file itself is left for the code after the loop.
  for (;;) {
    const std::size_t slash = path.find('/', from);
    if (slash == std::string::npos) break;
    walked = path.substr(0, slash == 0 ? 1 : slash);
    struct stat info;
    if (stat(walked.c_str(), &info) != 0) return "the directory " + walked + " does not exist";
    if (!S_ISDIR(info.st_mode)) return walked + " is not a directory";
    // On a directory the execute bit is what lets a user pass through; being able to list it is
    // not needed here.
    if (!Permitted(user, info, 1)) {
      return "the directory " + walked + " (" + OwnerAndMode(info) + ") does not let user " + user.name + " through";
    }
    from = slash + 1;
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return "it does not exist";
  // The kind is compared before the rights, since the rights of a directory found where a file is
  // wanted say nothing useful.
  if (directory != S_ISDIR(info.st_mode)) return directory ? "it is not a directory" : "it is a directory";
  // Gathers every missing right into one phrase, such as "read or write", so one finding covers
  // all that must change on the file. Execute is asked of directories alone.
  std::string missing;
  if (!Permitted(user, info, 4)) missing = "read";
  if (write && !Permitted(user, info, 2)) missing += missing.empty() ? "write" : " or write";
  if (directory && !Permitted(user, info, 1)) missing += missing.empty() ? "enter" : " or enter";
  if (!missing.empty()) return "user " + user.name + " may not " + missing + " it (" + OwnerAndMode(info) + ")";
  // Only root gets this far with such a file: for other users a mode like 0444 has already failed
  // the write test above.
  if (write && !directory && (info.st_mode & 0222) == 0) {
    return "it has no write bit at all (" + OwnerAndMode(info) + "), so the door takes it as read-only";
  }
  return "";
}

// Why `info` is no file to read ("" for a plain file): the door reads nothing from a
// directory, a FIFO or a device.
std::string NotAFile(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "it is a directory, not a file";
  if (S_ISFIFO(info.st_mode)) return "it is a FIFO, not a file";
  // The last case takes whatever is neither a plain file, a directory nor a FIFO, so a socket is
  // called a device too.
  if (!S_ISREG(info.st_mode)) return "it is a device, not a file";
  return "";
}

// The first `most` bytes of the plain file at `path`, read without waiting: the open
// never blocks (a FIFO put there meanwhile) and a file that is no plain file gives
// nothing. Empty when it cannot be read.
std::string ReadBounded(const std::string& path, long most) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return "";
  std::string data;
  struct stat info;
  // Asks the open descriptor and not the path, so the file that is judged is the very one that is
  // read, even if the name was given to another in between.
  if (fstat(fd, &info) == 0 && NotAFile(info).empty()) {
    char buffer[65536];
    while (static_cast<long>(data.size()) < most) {
      // The last piece is cut to what is left of `most`, so the result never exceeds the limit. A
      // file that ends earlier leaves the loop through a read of 0 bytes, and a read broken off by
      // a signal is repeated.
      const std::size_t want = std::min(sizeof buffer, static_cast<std::size_t>(most - static_cast<long>(data.size())));
      const ssize_t n = read(fd, buffer, want);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return data;
}

// A screen file is read whole by the door; the check looks at its first MiB.
constexpr long kScreenReadMax = 1024L * 1024;

// ---------------------------------------------------------------- TOVAK.CFG

// A line of the file as a reader sees it, ended by CR LF, CR or LF.
struct Line {
  // Byte offset in the file's data. LineAt turns scan offsets into line numbers with it, and
  // CheckOptionalLinesChangeNothing cuts out whole lines by it.
  std::size_t start = 0;
  std::string text;  // without its line end
};

// Gives at least one line, even for empty data, and an empty last line after a final line end.
// "A\r\nB" gives "A" at 0 and "B" at 3: the LF after a CR is skipped, or each CR LF would count as
// two lines.
std::vector<Line> LinesOf(const std::string& data) {
  std::vector<Line> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = data.find_first_of("\r\n", start);
    const std::size_t stop = end == std::string::npos ? data.size() : end;
    lines.push_back({start, data.substr(start, stop - start)});
    if (end == std::string::npos) break;
    start = end + 1;
    if (data[end] == '\r' && start < data.size() && data[start] == '\n') ++start;
  }
  return lines;
}

int LineAt(const std::vector<Line>& lines, std::size_t offset) {
  int number = 1;
  for (std::size_t i = 1; i < lines.size() && lines[i].start <= offset; ++i) number = static_cast<int>(i) + 1;
  return number;
}

// The keyword's own line: the first that starts with it as a word.
struct Written {
  int line = 0;  // 0: no line starts with the keyword
  std::string value;
  std::string rest;  // what follows the value before a comment
};

// Takes the first line whose first word is the keyword in either case; later lines with the same
// keyword are not looked at. "SYSNAME John Doe ;me" gives the value "JOHN" and the rest "Doe": the
// rest is the next word alone, not yet in capitals. A word that starts with ";" begins a comment,
// so "SYSNAME ;me" has an empty value.
Written WrittenValue(const std::vector<Line>& lines, const std::string& keyword) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::istringstream words(lines[i].text);
    std::string first;
    words >> first;
    if (AsRead(first) != keyword) continue;
    Written w;
    w.line = static_cast<int>(i) + 1;
    std::string value;
    if (words >> value && value[0] != ';') {
      w.value = AsRead(value);
      std::string more;
      if (words >> more && more[0] != ';') w.rest = more;
    }
    return w;
  }
  return {};
}

struct Scanned {
  bool found = false;
  std::string value;
  long at = -1;
};

// A Text holds at most 255 characters and would cut a longer path, which is why CheckConfig turns
// such a path away before any scan.
Scanned Scan(const std::string& path, const char* keyword) {
  Scanned s;
  Text value;
  s.found = ScanConfigFile(Text(path), Text(keyword), value, s.at);
  s.value = std::string(value.View());
  return s;
}

// While present is false, number is 0 and value is empty. These look like real settings, so a
// check for which 0 means something has to ask present first.
struct Setting {
  bool present = false;
  long number = 0;
  std::string value;
};

struct Config {
  std::string path;
  std::string data;
  std::vector<Line> lines;
  Setting settings[std::size(kKeywords)];
  // Line number from 1, or 0 when the keyword has no line of its own. It is set even when the scan
  // fails, so findings can still point to the line.
  int lineOf[std::size(kKeywords)] = {};
};

int IndexOf(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kKeywords); ++i) {
    if (name == kKeywords[i].name) return static_cast<int>(i);
  }
  // Reached when a name written in this file is not in the keyword table. Renaming or removing a
  // keyword there therefore means changing the names used here too, or the check aborts.
  std::abort();
}

const Setting& Get(const Config& config, std::string_view name) { return config.settings[IndexOf(name)]; }

std::string Where(const Config& config, std::string_view name) {
  const int line = config.lineOf[IndexOf(name)];
  return "TOVAK.CFG" + (line > 0 ? " line " + std::to_string(line) : std::string()) + ": " + std::string(name);
}

void ScanEveryKeyword(Config& config, Findings& out) {
  for (std::size_t i = 0; i < std::size(kKeywords); ++i) {
    const KeywordEntry& k = kKeywords[i];
    const Written written = WrittenValue(config.lines, k.name);
    const Scanned scanned = Scan(config.path, k.name);
    config.lineOf[i] = written.line;
    const std::string name = k.name;
    if (written.line == 0 && k.optional) {
      if (scanned.found) {
        out.push_back("TOVAK.CFG line " + std::to_string(LineAt(config.lines, static_cast<std::size_t>(scanned.at))) +
                      ": the letters of the optional " + name + " stand there, so the door reads " + name + " as \"" +
                      Utf8Of(scanned.value) + "\"");
      }
      // Here and at the two later places that go on to the next keyword, the setting stays absent.
      // The range and layout checks then pass over it and add no findings that merely follow from
      // this one.
      continue;
    }
    if (written.line == 0) {
      if (!scanned.found) {
        out.push_back("TOVAK.CFG: " + name + " is missing; the door stops with \" * konnte Keyword " + name +
                      " nicht in der CFG finden\"");
      } else {
        out.push_back("TOVAK.CFG: " + name + " has no line of its own; the door's scan reads \"" +
                      Utf8Of(scanned.value) + "\" in line " +
                      std::to_string(LineAt(config.lines, static_cast<std::size_t>(scanned.at))));
      }
      continue;
    }
    const std::string here = "TOVAK.CFG line " + std::to_string(written.line) + ": " + name;
    if (!scanned.found) {
      out.push_back(here + ": the door's scan does not find it" +
                    (k.optional ? std::string(", so it stays off") : "; the door stops") +
                    " (a word before it whose letters run into it? put it higher up)");
      continue;
    }
    const int scannedLine = LineAt(config.lines, static_cast<std::size_t>(scanned.at));
    // Either difference counts: the same value found in another line means that the line a person
    // would edit is not the one that takes effect.
    if (scannedLine != written.line || scanned.value != written.value) {
      out.push_back(here + " says \"" + Utf8Of(written.value) + "\", but the door's scan finds it in line " +
                    std::to_string(scannedLine) + " and reads \"" + Utf8Of(scanned.value) + "\"");
    } else if (!written.rest.empty()) {
      // For "SYSNAME John Doe" the door reads "JOHN" and not "JOHN DOE"; written as "John_Doe" the
      // name stays whole. The rest goes through AsRead so that both texts are shown in the same
      // form.
      out.push_back(here + ": a blank ends the value, the door reads \"" + Utf8Of(scanned.value) + "\" and not \"" +
                    Utf8Of(scanned.value + " " + AsRead(written.rest)) + "\"; write _ for a blank");
    }
    Setting& setting = config.settings[i];
    setting.present = true;
    // Stores what the scan read, not what the line says, even after a finding of a difference: the
    // later checks must judge the value the door works with.
    setting.value = scanned.value;
    setting.number = TextToNumber(Text(scanned.value));
  }
}

// The optional keywords' lines taken out, the door must read every other keyword as
// before: a value of theirs must not capture a keyword.
void CheckOptionalLinesChangeNothing(const Config& config, Findings& out) {
  std::string without;
  bool any = false;
  for (std::size_t i = 0; i < config.lines.size(); ++i) {
    bool optionalLine = false;
    for (std::size_t k = 0; k < std::size(kKeywords); ++k) {
      if (kKeywords[k].optional && config.lineOf[k] == static_cast<int>(i) + 1) optionalLine = true;
    }
    any = any || optionalLine;
    // A line's piece runs to the start of the next, so its own line end goes with it and the kept
    // lines stay byte for byte as they were.
    const std::size_t end = i + 1 < config.lines.size() ? config.lines[i + 1].start : config.data.size();
    if (!optionalLine) without += config.data.substr(config.lines[i].start, end - config.lines[i].start);
  }
  if (!any) return;
  char name[] = "/tmp/chatdoor-check-XXXXXX";
  const int fd = mkstemp(name);
  // Without a temporary file the comparison is left out and nothing is reported, as this says
  // nothing about the door's directory.
  if (fd < 0) return;
  const bool written = write(fd, without.data(), without.size()) == static_cast<ssize_t>(without.size());
  close(fd);
  // After a short write the copy lacks keywords, and every one of them would seem changed; the
  // loop is then skipped, but the copy is still removed below.
  for (std::size_t k = 0; written && k < std::size(kKeywords); ++k) {
    if (kKeywords[k].optional) continue;
    const Scanned before = Scan(name, kKeywords[k].name);
    const Scanned after = Scan(config.path, kKeywords[k].name);
    if (before.found != after.found || before.value != after.value) {
      out.push_back(Where(config, kKeywords[k].name) + ": the optional keywords' lines change what the door reads, \"" +
                    Utf8Of(after.value) + "\" instead of \"" + Utf8Of(before.value) + "\"");
    }
  }
  unlink(name);
}

// Judges each present setting by its kind in the keyword table, without regard to the others; what
// depends on several settings together is left to CheckLayout.
void CheckRanges(const Config& config, Findings& out) {
  for (std::size_t i = 0; i < std::size(kKeywords); ++i) {
    const Setting& s = config.settings[i];
    if (!s.present) continue;
    const long n = s.number;
    const std::string at = Where(config, kKeywords[i].name) + " " + Utf8Of(s.value) + ": ";
    switch (kKeywords[i].kind) {
      case Kind::Column:
        if (n < 1 || n > kScreenColumns) out.push_back(at + "a column runs 1-80");
        break;
      case Kind::Row:
        if (n < 1 || n > kScreenRows) out.push_back(at + "a row runs 1-25");
        break;
      case Kind::Foreground:
        if (n < 0 || n > 15) out.push_back(at + "a text colour runs 0-15");
        break;
      case Kind::Background:
        if (n < 0 || n > 7) out.push_back(at + "a background colour runs 0-7");
        break;
      case Kind::Com:
        if (n < 1 || n > 16) out.push_back(at + "COM runs 1-16; the door stops with \"Falscher COM angegeben\"");
        break;
      case Kind::Minutes:
        if (n < 0 || n > 1440) out.push_back(at + "minutes run 0-1440 (0: off)");
        break;
      case Kind::Baud:
        if (n != 9600 && n != 19200 && n != 38400) {
          // The hex bytes are an a with two dots in UTF-8, the encoding Utf8Of gives the rest of
          // the finding.
          out.push_back(at + "BAUD is 9600, 19200 or 38400; the door stops with \"Unzul\xC3\xA4ssige Baudzahl\"");
        }
        break;
      // The remaining kinds have no range of their own to test here.
      default:
        break;
    }
  }
}

// A text of `length` characters from `column` on must end by column 80.
void CheckFits(const Config& config, std::string_view what, std::string_view columnKey, long column, long length,
               Findings& out) {
  // An absent column or an empty text puts nothing on the screen, so neither is a finding.
  if (!Get(config, columnKey).present || length <= 0) return;
  // The first character stands on the column itself, hence the - 1: 11 characters from column 70
  // end at 80 and fit, 12 end at 81 and do not.
  const long last = column + length - 1;
  if (last > kScreenColumns) {
    out.push_back(Where(config, columnKey) + " " + std::to_string(column) + ": " + std::string(what) + " runs to column " +
                  std::to_string(last) + ", past the 80 of the row");
  }
}

void CheckLayout(const Config& config, Findings& out) {
  const auto n = [&](std::string_view name) { return Get(config, name).number; };
  // The value is in code page 437, one byte for each character, so its size is also the number of
  // columns it takes.
  const auto len = [&](std::string_view name) { return static_cast<long>(Get(config, name).value.size()); };
  CheckFits(config, "the first wait text (from WFS-X + 2)", "WFS-X", n("WFS-X") + 2, len("WFS-S"), out);
  CheckFits(config, "the second wait text", "WFS2-X", n("WFS2-X"), len("WFS2-S"), out);
  CheckFits(config, "ML-TEXT", "ML-X", n("ML-X"), len("ML-TEXT"), out);
  CheckFits(config, "the sysop's name", "SYSNAME-X", n("SYSNAME-X"), len("SYSNAME"), out);
  // Works with the longest text the screen shows, not with a real caller's name: 20 characters fit
  // from column 61 at most.
  CheckFits(config, "the caller's name", "USRNAME-X", n("USRNAME-X"), kCallerTextMax, out);
  CheckFits(config, "the caller's handle", "USRHAND-X", n("USRHAND-X"), kCallerTextMax, out);
  CheckFits(config, "the reason field (LAENGE)", "REASON-X", n("REASON-X"), n("LAENGE"), out);
  if (Get(config, "NEXTCHAT-X").present && Get(config, "NEXTCHAT-Y").present) {
    CheckFits(config, "the next chat time", "NEXTCHAT-X", n("NEXTCHAT-X"), kNextChatLength, out);
  } else if (Get(config, "NEXTCHAT-X").present != Get(config, "NEXTCHAT-Y").present) {
    out.push_back(Where(config, Get(config, "NEXTCHAT-X").present ? "NEXTCHAT-X" : "NEXTCHAT-Y") +
                  ": NEXTCHAT-X and NEXTCHAT-Y go together; alone it shows nothing");
  }
  // The pause reads the page record; without one every page rings.
  if (Get(config, "REPAGEMIN").present && n("REPAGEMIN") > 0 && !Get(config, "PAGELOG").present) {
    out.push_back(Where(config, "REPAGEMIN") +
                  ": the pause between pages reads PAGELOG, which is not set; every page rings");
  }
  if (Get(config, "WAITBARX").present && Get(config, "SECWAIT").present) {
    // A bar from column 15 with SECWAIT 60 ends at 15 + 60 + 5 = 80, the last that fits; 61
    // seconds from there would run over.
    const long last = n("WAITBARX") + n("SECWAIT") + 5;
    if (n("SECWAIT") < 1) {
      out.push_back(Where(config, "SECWAIT") + " " + std::to_string(n("SECWAIT")) + ": the wait needs a second at least");
    } else if (last > kScreenColumns) {
      out.push_back(Where(config, "SECWAIT") + " " + std::to_string(n("SECWAIT")) + ": the wait bar from WAITBARX " +
                    std::to_string(n("WAITBARX")) + " ends at column " + std::to_string(last) +
                    ", past the 80 of the row");
    }
  }
  // With LAENGE 40 the field takes 39 characters, so MLAENGE 39 can still be reached and 40
  // cannot.
  if (Get(config, "LAENGE").present && n("LAENGE") < 2) {
    out.push_back(Where(config, "LAENGE") + " " + std::to_string(n("LAENGE")) + ": the field takes LAENGE - 1 characters, so none fit");
  } else if (Get(config, "MLAENGE").present && n("MLAENGE") > n("LAENGE") - 1) {
    out.push_back(Where(config, "MLAENGE") + " " + std::to_string(n("MLAENGE")) +
                  ": no reason can be that long, the field takes " + std::to_string(n("LAENGE") - 1));
  }
  // The start-up's own refusal, in its words.
  const struct {
    const char* who;
    const char* x1;
    const char* x2;
    const char* y1;
    const char* y2;
  } panes[] = {{"SYSWIN", "SYSWIN-X1", "SYSWIN-X2", "SYSWIN-Y1", "SYSWIN-Y2"},
               {"USRWIN", "USRWIN-X1", "USRWIN-X2", "USRWIN-Y1", "USRWIN-Y2"}};
  for (const auto& p : panes) {
    // An absent corner reads as 0 and would look like a refused pane, so a pane is judged only
    // when all four corners are there.
    if (!Get(config, p.y1).present || !Get(config, p.y2).present || !Get(config, p.x1).present ||
        !Get(config, p.x2).present) {
      continue;
    }
    const std::string who = p.who;
    // Both rows belong to the pane, so a difference of 2 makes three rows: 5 to 7 passes, 5 to 6
    // does not. The lower limit is the 50 rows the chat keeps, not the 25 of the screen.
    if (n(p.y1) < 1 || n(p.y2) > kPaneRows || n(p.y2) - n(p.y1) < 2) {
      out.push_back(Where(config, p.y1) + ": the door refuses the pane, \" X " + who + "-Y1/" + who +
                    "-Y2 ung\xC3\xBCltig (Zeilen 1 bis 50, mindestens drei Zeilen)\"");
    } else if (n(p.x1) < 1 || n(p.x1) > n(p.x2)) {
      out.push_back(Where(config, p.x1) + ": the door refuses the pane, \" X " + who + "-X1/" + who +
                    "-X2 ung\xC3\xBCltig (Spalten ab 1, X2 nicht kleiner als X1)\"");
    }
  }
}

void CheckCharacters(const std::string& name, const std::string& data, const std::vector<Line>* lines,
                     Findings& out) {
  // Reports the first such place alone, as one is enough to show that the file was saved in the
  // wrong character set. Screen files pass no lines and are named without a line number.
  const std::size_t at = Utf8TextStart(data);
  if (at == std::string::npos) return;
  const std::string where = lines ? name + " line " + std::to_string(LineAt(*lines, at)) : name;
  const int length = Utf8SequenceLength(data.data() + at, data.size() - at);
  // These bytes go into the finding as they are: they are UTF-8 already, and Utf8Of would turn
  // each of them into a character of its own.
  out.push_back(where + ": the bytes look like UTF-8 (\"" + data.substr(at, static_cast<std::size_t>(length)) +
                "\"); the door shows code page 437, save it in that character set");
}

void CheckLineEnds(const std::string& data, const std::vector<Line>& lines, Findings& out) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) {
      out.push_back("TOVAK.CFG line " + std::to_string(LineAt(lines, i)) +
                    ": a line ends in LF alone; the door reads lines that end in CR LF");
      return;
    }
  }
}

// A path from the configuration, as the door takes it: relative to the door's working
// directory, which the check takes to be the door directory (door32-run.sh runs it there).
std::string ConfiguredPath(const std::string& doorDir, const std::string& value, bool toCreate) {
  // Callers turn away an empty value first; it would otherwise name the door directory itself. The
  // value arrives in capitals, so "logs/chat.log" is looked up as "LOGS/CHAT.LOG" and needs the
  // DOS search to find the name in small letters.
  const std::string path = value[0] == '/' ? value : doorDir + "/" + value;
  return toCreate ? DosNameToCreate(path) : DosName(path);
}

// The door cannot look the configured name up: a directory on the way may be entered
// but not listed and holds the name neither as written nor in small letters.
bool Unreachable(const DoorCheck& check, const BoardUser& user, const Config& config, std::string_view key,
                 bool toCreate, Findings& out) {
  const Setting& s = Get(config, key);
  std::string resolved;
  const std::string path = s.value[0] == '/' ? s.value : check.doorDir + "/" + s.value;
  const int error = toCreate ? ResolveDosPathToCreate(path, resolved) : ResolveDosPath(path, resolved);
  // Other errors, such as a missing file, are left to the checks that follow, which can say more
  // about them. On true the finding is already written, so callers just return.
  if (error != kDosAccessDenied) return false;
  out.push_back(Where(config, key) + " " + Utf8Of(s.value) + ": user " + user.name + " cannot look up " + path +
                ": a directory on the way may not be listed and has no entry of that name in capitals or in small "
                "letters");
  return true;
}

// Why the door writes nothing into the directory `dir` ("" when it may): every user may
// write it and it has no sticky bit, so anybody could swap a name there at any moment.
std::string OpenToAll(const std::string& dir) {
  struct stat info;
  // Mode 0777 is reported, 1777 is not: the sticky bit keeps users from renaming or removing each
  // other's files. A directory that cannot be looked at gives "" here and is left to
  // AccessProblem.
  if (stat(dir.c_str(), &info) != 0 || (info.st_mode & S_IWOTH) == 0 || (info.st_mode & S_ISVTX) != 0) return "";
  return "every user may write it and it has no sticky bit (" + OwnerAndMode(info) +
         "), so the door writes nothing there";
}

// Why the door refuses to write the record at `path` ("" when it writes it): in a
// directory that others may fill (writable by all, or by its group and sticky) it
// follows only a link of its own user or of root (the directory's owner may be a
// stranger who made it first), and writes only a file of its own user, of root or of
// the directory's owner.
std::string StrangersFile(const BoardUser& user, const std::string& path) {
  struct stat file;
  struct stat dir;
  // lstat looks at the link itself, whose owner matters here, while the directory is followed to
  // the real one. A record that does not exist yet belongs to nobody and passes.
  if (lstat(path.c_str(), &file) != 0 || stat(Parent(path).c_str(), &dir) != 0) return "";
  // Modes 0777, 1777 and 1770 count as shared, 0770 does not: a group directory without the sticky
  // bit is left to the ordinary rights.
  const bool shared = (dir.st_mode & S_IWOTH) != 0 || ((dir.st_mode & S_IWGRP) != 0 && (dir.st_mode & S_ISVTX) != 0);
  if (!shared || file.st_uid == user.uid || file.st_uid == 0) return "";
  if (S_ISLNK(file.st_mode)) {
    return "it is a link of another user (" + OwnerAndMode(file) + ") in a directory others may fill, which the " +
           "door never follows";
  }
  // Comes after the test for links on purpose: the directory's owner is accepted for a plain file,
  // but not for a link.
  if (file.st_uid == dir.st_uid) return "";
  return "it belongs to another user (" + OwnerAndMode(file) + ") in a directory others may fill, so the door " +
         "never writes into it";
}

void CheckWritableFile(const DoorCheck& check, const BoardUser& user, const Config& config, std::string_view key,
                       Findings& out) {
  const Setting& s = Get(config, key);
  if (!s.present || s.value.empty() || Unreachable(check, user, config, key, true, out)) return;
  const std::string path = ConfiguredPath(check.doorDir, s.value, true);
  // Before the access rights: whoever may write there, the door does not.
  const std::string open = OpenToAll(Parent(path));
  if (!open.empty()) {
    out.push_back(Where(config, key) + " " + Utf8Of(s.value) + ": " + Parent(path) + ": " + open);
    return;
  }
  // A link that the door does not follow counts whatever it leads to, even nowhere.
  const std::string strangers = StrangersFile(user, path);
  if (!strangers.empty()) {
    out.push_back(Where(config, key) + " " + Utf8Of(s.value) + ": the door cannot write " + path + ": " + strangers);
    return;
  }
  struct stat info;
  // A record that is missing will be created, so what counts then is whether the user may read,
  // write and enter its directory. stat follows links, so a link that leads nowhere counts as
  // missing too.
  const bool exists = stat(path.c_str(), &info) == 0;
  const std::string problem =
      exists ? AccessProblem(user, path, true, false) : AccessProblem(user, Parent(path), true, true);
  if (problem.empty()) return;
  out.push_back(Where(config, key) + " " + Utf8Of(s.value) + ": " +
                (exists ? "the door cannot write " + path + ": " : "the door cannot create " + path + ": " + Parent(path) + ": ") +
                problem);
}

void CheckTranscriptDirectory(const DoorCheck& check, const BoardUser& user, const Config& config, Findings& out) {
  const Setting& s = Get(config, "TRANSCRIPT");
  // Looked up as something that must exist, unlike the two records: a missing transcript directory
  // is reported and not taken as one to be made.
  if (!s.present || s.value.empty() || Unreachable(check, user, config, "TRANSCRIPT", false, out)) return;
  const std::string path = ConfiguredPath(check.doorDir, s.value, false);
  std::string problem = OpenToAll(path);
  if (problem.empty()) problem = AccessProblem(user, path, true, true);
  if (!problem.empty()) {
    out.push_back(Where(config, "TRANSCRIPT") + " " + Utf8Of(s.value) + ": the door cannot write into " + path + ": " +
                  problem);
  }
}

// The start-up tests TOVAK.CFG, then reads its settings from tovak.cfg: the exact
// name first, else the first name that matches it ignoring case, as the page does for
// TOVAK.CFG. Two files that both match are two configurations.
bool CheckConfigNames(const DoorCheck& check, const BoardUser& user, std::string& read, Findings& out) {
  const std::string tested = DosName(check.doorDir + "/" + kConfigName);
  std::string resolved;
  const int error = ResolveDosPath(check.doorDir + "/" + kStartUpConfigName, resolved);
  if (error != kDosOk) {
    struct stat info;
    // Happens when the directory may be entered but not listed: the exact name TOVAK.CFG is found,
    // while tovak.cfg would need a search through the names.
    if (stat(tested.c_str(), &info) == 0) {
      out.push_back("tovak.cfg: the door stops with \" * Konnte folgende Datei nicht finden : " + check.doorDir +
                    "/tovak.cfg\": user " + user.name + " may not list " + check.doorDir +
                    " and no file is named tovak.cfg exactly");
      return false;
    }
    // Neither spelling leads to a file, so the tested name goes on and AccessProblem in
    // CheckConfig says why.
    resolved = tested;
  }
  read = resolved;
  struct stat a;
  struct stat b;
  // Different paths may still be one file, by a hard or symbolic link, so the device and inode
  // numbers decide.
  if (read != tested && stat(read.c_str(), &a) == 0 && stat(tested.c_str(), &b) == 0 &&
      (a.st_dev != b.st_dev || a.st_ino != b.st_ino)) {
    out.push_back("TOVAK.CFG: " + tested + " and " + read + " are two files; the door takes its start-up settings from " +
                  read + " and the page's from " + tested + ": keep one");
  }
  return true;
}

void CheckConfig(const DoorCheck& check, const BoardUser& user, Findings& out) {
  Config config;
  if (!CheckConfigNames(check, user, config.path, out)) return;
  // Asks for writing as well, because the door's exists test opens for both: a read-only
  // configuration counts as not found.
  const std::string problem = AccessProblem(user, config.path, true, false);
  if (!problem.empty()) {
    out.push_back("TOVAK.CFG: the door would say \"NICHT gefunden\": " + problem);
    // access asks for the rights the check itself runs with. If it can read the file, the contents
    // are still checked, so one run shows the wrong rights and the wrong settings together.
    if (access(config.path.c_str(), R_OK) != 0) return;
  }
  struct stat info;
  if (stat(config.path.c_str(), &info) == 0 && !NotAFile(info).empty()) {
    out.push_back("TOVAK.CFG: " + NotAFile(info) + "; the door finds no keyword in it");
    return;
  }
  config.data = ReadBounded(config.path, kConfigReadMax);
  config.lines = LinesOf(config.data);
  CheckLineEnds(config.data, config.lines, out);
  CheckCharacters("TOVAK.CFG", config.data, &config.lines, out);
  // Without a CR the whole file is one line to the door: nothing else can be right.
  if (config.data.find('\r') == std::string::npos && config.data.find('\n') != std::string::npos) return;
  if (config.path.size() > 255) {
    out.push_back("TOVAK.CFG: its path is longer than the door's 255 characters");
    return;
  }
  ScanEveryKeyword(config, out);
  CheckOptionalLinesChangeNothing(config, out);
  CheckRanges(config, out);
  CheckLayout(config, out);
  CheckWritableFile(check, user, config, "LOGFILE", out);
  CheckWritableFile(check, user, config, "PAGELOG", out);
  CheckTranscriptDirectory(check, user, config, out);
}

// ---------------------------------------------------------------- the other files

void CheckScreens(const DoorCheck& check, const BoardUser& user, Findings& out) {
  const struct {
    const char* name;
    const char* effect;
  } screens[] = {
      {kChatScreenName, "the door would say \"NICHT gefunden\""},
      {kPageScreenName, "the door would say \"NICHT gefunden\""},
      {kNotAvailableScreenName, "the door ends with error 5 (or 2) where it shows it"},
      {kNoTimeScreenName, "the door ends with error 5 (or 2) where it shows it"},
  };
  for (const auto& screen : screens) {
    const std::string path = DosName(check.doorDir + "/" + screen.name);
    const std::string problem = AccessProblem(user, path, true, false);
    // Does not end the round: a screen that is read-only for the user can still be read here and
    // have its characters checked.
    if (!problem.empty()) out.push_back(std::string(screen.name) + ": " + screen.effect + ": " + problem);
    struct stat info;
    if (stat(path.c_str(), &info) != 0) continue;
    if (!NotAFile(info).empty()) {
      // A directory has already been reported by AccessProblem, which passes a FIFO or a device
      // with the right mode; so only those are added here.
      if (!S_ISDIR(info.st_mode)) out.push_back(std::string(screen.name) + ": " + NotAFile(info) + "; the door shows a screen file");
      continue;
    }
    if (access(path.c_str(), R_OK) == 0) CheckCharacters(screen.name, ReadBounded(path, kScreenReadMax), nullptr, out);
  }
}

void CheckChatTimeTable(const DoorCheck& check, const BoardUser& user, Findings& out) {
  const std::string path = DosName(check.doorDir + "/" + kChatTimeFileName);
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return;  // no table: chat at all times
  const std::string problem = AccessProblem(user, path, true, false);
  if (!problem.empty()) out.push_back("TOV_TIME.K7R: the door takes it as no table (chat at all times): " + problem);
  if (!S_ISDIR(info.st_mode) && !NotAFile(info).empty()) {
    out.push_back("TOV_TIME.K7R: " + NotAFile(info) + "; the door takes it as no table (chat at all times)");
  }
  // The table has 336 bytes: a file of 300 stops the door with error 100, while one of 400 is
  // accepted and its last 64 bytes are not read.
  if (S_ISREG(info.st_mode) && info.st_size != kChatTimeSize) {
    const std::string size = std::to_string(kChatTimeSize);
    out.push_back("TOV_TIME.K7R: " + std::to_string(info.st_size) + " bytes, the table has " + size +
                  (info.st_size < kChatTimeSize ? std::string("; the door ends with error 100")
                                                : "; the door reads only the first " + size));
  }
}

}  // namespace

std::vector<std::string> CheckDoorDirectory(const DoorCheck& check) {
  Findings out;
  BoardUser user;
  if (!FindUser(check.user, user)) {
    out.push_back("there is no user " + check.user);
    return out;
  }
  // Reading and entering are enough for the door directory itself; whether the door may write is
  // asked for each file and for the places of its records.
  const std::string problem = AccessProblem(user, check.doorDir, false, true);
  if (!problem.empty()) {
    out.push_back(check.doorDir + ": the door directory: " + problem);
    return out;
  }
  CheckConfig(check, user, out);
  CheckScreens(check, user, out);
  CheckChatTimeTable(check, user, out);
  return out;
}
