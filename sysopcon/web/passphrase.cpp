/*
 * Turns a passphrase into a stored Argon2id hash and later checks entries against it. Setting runs
 * from the hidden prompt, or one line of standard input, through the length check and the hash to
 * a temporary file that is renamed over the target. Loading accepts a file only with the right
 * owner, mode and hash prefix, and also starts libsodium, so it belongs before matching. Nothing
 * is kept between calls.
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
  line.clear();
  char c;
  while (true) {
    // One byte at a time, so nothing after the line end is taken from the descriptor and the next
    // call starts at the next line.
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // A last line without a line end still counts; a read error ends the input in the same way.
    if (got <= 0) return !line.empty();
    if (c == '\n') return true;
    if (c != '\r') line += c;
  }
}

// Asks on the terminal with the echo off.
bool AskHidden(int tty, const char* prompt, std::string& line) {
  ssize_t ignored = write(tty, prompt, std::strlen(prompt));
  struct termios saved;
  const bool isTerminal = tcgetattr(tty, &saved) == 0;
  if (isTerminal) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  const bool got = ReadLine(tty, line);
  if (isTerminal) tcsetattr(tty, TCSAFLUSH, &saved);
  ignored = write(tty, "\n", 1);
  (void)ignored;
  return got;
}

}  // namespace

int PassphraseSet(const std::string& path) {
  if (sodium_init() < 0) {
    std::cerr << "sysopcon: libsodium startet nicht\n";
    return 1;
  }
  std::string passphrase;
  if (isatty(STDIN_FILENO)) {
    std::string again;
    if (!AskHidden(STDIN_FILENO, "Passphrase: ", passphrase) ||
        !AskHidden(STDIN_FILENO, "Noch einmal: ", again)) {
      std::cerr << "sysopcon: keine Passphrase\n";
      return 1;
    }
    if (again != passphrase) {
      std::cerr << "sysopcon: die beiden Eingaben sind verschieden\n";
      return 1;
    }
    sodium_memzero(again.data(), again.size());
  } else if (!ReadLine(STDIN_FILENO, passphrase)) {
    std::cerr << "sysopcon: keine Passphrase auf der Standardeingabe\n";
    return 1;
  }
  if (static_cast<int>(passphrase.size()) < kPassphraseMin) {
    std::cerr << "sysopcon: die Passphrase braucht mindestens " << kPassphraseMin << " Zeichen\n";
    return 1;
  }
  char hash[crypto_pwhash_STRBYTES];
  const int made = crypto_pwhash_str(hash, passphrase.data(), passphrase.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                     crypto_pwhash_MEMLIMIT_INTERACTIVE);
  sodium_memzero(passphrase.data(), passphrase.size());
  if (made != 0) {
    std::cerr << "sysopcon: zu wenig Speicher f\xc3\xbcr den Hash\n";
    return 1;
  }
  // Beside the target, so the rename stays within one filesystem and swaps the old hash for the
  // new in one step.
  const std::string temporary = path + ".neu";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::cerr << "sysopcon: " << temporary << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  const std::string line = std::string(hash) + "\n";
  // open applies its mode only to a file it creates, so fchmod covers a leftover temporary file.
  // The fsync comes before the rename so that the new name does not point at data not yet on disk.
  const bool written = fchmod(fd, 0600) == 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                       fsync(fd) == 0;
  close(fd);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    std::cerr << "sysopcon: " << path << ": " << std::strerror(errno) << "\n";
    unlink(temporary.c_str());
    return 1;
  }
  std::cout << "Passphrase gesetzt (Argon2id-Hash in " << path << ").\n";
  return 0;
}

bool PassphraseLoad(const std::string& path, std::string& hash, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    error = path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  // A single bit for group or others refuses the file: 0640 & 077 leaves 040, while 0600 leaves 0.
  // fstat looked at the open descriptor, so the file checked is the one read.
  if ((info.st_mode & 077) != 0 || info.st_uid != getuid()) {
    close(fd);
    error = path + ": darf nur uns geh\xc3\xb6ren und nur uns lesbar sein (chmod 600)";
    return false;
  }
  const bool got = ReadLine(fd, hash);
  close(fd);
  if (!got || hash.rfind(crypto_pwhash_argon2id_STRPREFIX, 0) != 0 || hash.size() >= crypto_pwhash_STRBYTES) {
    error = path + ": kein Argon2id-Hash (sysopcon --set-passphrase " + path + ")";
    return false;
  }
  return sodium_init() >= 0;
}

bool PassphraseMatches(const std::string& hash, const std::string& passphrase) {
  return crypto_pwhash_str_verify(hash.c_str(), passphrase.data(), passphrase.size()) == 0;
}
