/*
 * Turns a passphrase from a terminal or a pipe into an Argon2id hash on disk, and later loads that
 * hash and checks entries against it. Setting goes in one fixed order: read, check the length,
 * hash, make the directories, write a temporary file, rename it into place. Loading asks
 * PrivateFile about owner and mode before it reads the first line. It also initialises libsodium,
 * so a successful load belongs before the first match in a process that only checks.
 */
#include "sysopcon/web/passphrase.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// One line from `fd` without its line end; false at the end of the input.
bool ReadLine(int fd, std::string& line) {
  // Reads one byte at a time, so nothing after the line end is taken from the descriptor.
  // "abc\r\n" gives "abc", an empty line is true with an empty string, and a last line without a
  // line end still counts.
  line.clear();
  char c;
  while (true) {
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return !line.empty();
    if (c == '\n') return true;
    if (c != '\r') line += c;
  }
}

// Asks on the terminal with the echo off.
bool AskHidden(int tty, const char* prompt, std::string& line) {
  ssize_t ignored = write(tty, prompt, std::strlen(prompt));
  struct termios saved;
  // Only a successful tcgetattr fills `saved`; restoring it otherwise would set the terminal from
  // uninitialised memory.
  const bool isTerminal = tcgetattr(tty, &saved) == 0;
  if (isTerminal) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards what was typed before the prompt, so it cannot slip into the
    // passphrase.
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  const bool got = ReadLine(tty, line);
  if (isTerminal) tcsetattr(tty, TCSAFLUSH, &saved);
  ignored = write(tty, "\n", 1);
  (void)ignored;
  return got;
}

// Makes the missing directories above `path`, each 0700 (the passphrase's place is
// nobody else's); false with the reason in `error`.
bool MakeDirectories(const std::string& path, std::string& error) {
  // Starting at 1 skips the root's slash, and the part after the last slash is left alone:
  // "/a/b/c" tries "/a", then "/a/b". Directories that exist keep their mode.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string directory = path.substr(0, slash);
    struct stat info;
    if (stat(directory.c_str(), &info) == 0) continue;
    // chmod as well: the umask may have taken bits that 0700 asks for.
    if (errno != ENOENT || mkdir(directory.c_str(), 0700) != 0 || chmod(directory.c_str(), 0700) != 0) {
      error = directory + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

int PassphraseSet(const std::string& path) {
  const auto fail = [&](const std::string& reason) {
    std::cerr << "sysopcon: " << path << ": " << reason << "\n";
    return 1;
  };
  // A library already initialised returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) return fail("libsodium startet nicht");
  const std::string tooShort = "die Passphrase braucht mindestens " + std::to_string(kPassphraseMin) + " Zeichen";
  std::string passphrase;
  if (isatty(STDIN_FILENO)) {
    if (!AskHidden(STDIN_FILENO, "Passphrase: ", passphrase)) return fail("keine Passphrase");
    // Too short is said at once, not after the second entry.
    if (static_cast<int>(passphrase.size()) < kPassphraseMin) return fail(tooShort);
    std::string again;
    const bool got = AskHidden(STDIN_FILENO, "Noch einmal: ", again);
    const bool same = got && again == passphrase;
    sodium_memzero(again.data(), again.size());
    if (!same) {
      sodium_memzero(passphrase.data(), passphrase.size());
      return fail(got ? "die beiden Eingaben sind verschieden" : "keine Passphrase");
    }
  } else if (!ReadLine(STDIN_FILENO, passphrase)) {
    return fail("keine Passphrase auf der Standardeingabe");
  }
  if (static_cast<int>(passphrase.size()) < kPassphraseMin) {
    sodium_memzero(passphrase.data(), passphrase.size());
    return fail(tooShort);
  }
  char hash[crypto_pwhash_STRBYTES];
  // The string made carries its salt and cost settings, so checking needs nothing but the hash
  // itself.
  const int made = crypto_pwhash_str(hash, passphrase.data(), passphrase.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                     crypto_pwhash_MEMLIMIT_INTERACTIVE);
  sodium_memzero(passphrase.data(), passphrase.size());
  if (made != 0) return fail("zu wenig Speicher f\xc3\xbcr den Hash");
  std::string reason;
  if (!MakeDirectories(path, reason)) return fail(reason);
  // Written beside it and renamed over it, so that a console never reads half a hash.
  const std::string temporary = path + ".neu";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(std::strerror(errno));
  const std::string line = std::string(hash) + "\n";
  // The mode given to open counts only for a new file; fchmod also covers a leftover temporary
  // one. The fsync comes before the rename, so the final name is not given to data still
  // unwritten.
  const bool written = fchmod(fd, 0600) == 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                       fsync(fd) == 0;
  // Kept now because close may change errno.
  const int error = errno;
  close(fd);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    const int failed = written ? errno : error;
    unlink(temporary.c_str());
    return fail(std::strerror(failed));
  }
  std::cout << "Passphrase gesetzt (Argon2id-Hash in " << path << ").\n";
  return 0;
}

bool PrivateFile(const std::string& path, bool followLink, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    error = path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  // 077 covers all group and other bits: 0600 and 0400 pass, 0640 leaves 040 and is refused.
  if ((info.st_mode & 077) != 0 || info.st_uid != getuid()) {
    error = path + ": darf nur uns geh\xc3\xb6ren und nur uns lesbar sein (chmod 600)";
    return false;
  }
  return true;
}

bool PassphraseLoad(const std::string& path, std::string& hash, std::string& error) {
  if (!PrivateFile(path, false, error)) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool got = ReadLine(fd, hash);
  close(fd);
  // crypto_pwhash_STRBYTES counts the closing zero byte, so a line of that length is already too
  // long.
  if (!got || hash.rfind(crypto_pwhash_argon2id_STRPREFIX, 0) != 0 || hash.size() >= crypto_pwhash_STRBYTES) {
    error = path + ": kein Argon2id-Hash (sysopcon --set-passphrase " + path + ")";
    return false;
  }
  return sodium_init() >= 0;
}

bool PassphraseMatches(const std::string& hash, const std::string& passphrase) {
  return crypto_pwhash_str_verify(hash.c_str(), passphrase.data(), passphrase.size()) == 0;
}
