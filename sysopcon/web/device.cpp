/*
 * Issues device tokens and checks them without keeping a list of them: a token is
 * "id.expiry.signature", and it holds when the HMAC recomputed over its first two parts matches
 * the third. One process-wide key signs and verifies, so a start function has to run before tokens
 * are issued or read, and a changed key voids the tokens signed with the old one.
 */
#include "sysopcon/web/device.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sysopcon/web/passphrase.h"

namespace {

constexpr std::size_t kKeyBytes = crypto_auth_hmacsha256_KEYBYTES;
constexpr std::size_t kIdBytes = 16;

struct State {
  unsigned char key[kKeyBytes] = {};
};
State state;

std::string Hex(const unsigned char* bytes, std::size_t count) {
  // sodium_bin2hex also writes a closing NUL, so the buffer has one byte more than the digits and
  // loses it again below.
  std::string hex(2 * count + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, count);
  hex.pop_back();
  return hex;
}

bool FromHex(std::string_view hex, unsigned char* bytes, std::size_t count) {
  std::size_t got = 0;
  return hex.size() == 2 * count &&
         sodium_hex2bin(bytes, count, hex.data(), hex.size(), nullptr, &got, nullptr) == 0 && got == count;
}

// The signature of "id.expiry", in hex.
std::string Signature(std::string_view signedPart) {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(), state.key);
  return Hex(mac, sizeof mac);
}

}  // namespace

void DeviceStartFresh() {
  state = State{};
  if (sodium_init() < 0) return;
  randombytes_buf(state.key, sizeof state.key);
}

bool DeviceStart(const std::string& keyFile, std::string& note, std::string& error) {
  // A fresh key is in place before the file is looked at, so every path that cannot store one
  // still has a key to sign with.
  DeviceStartFresh();
  note.clear();
  struct stat info;
  // lstat looks at a link itself, so even a dangling link counts as present and goes through the
  // checks instead of the creation below.
  if (lstat(keyFile.c_str(), &info) == 0) {
    if (!PrivateFile(keyFile, false, error)) return false;
    char text[2 * kKeyBytes + 2] = {};
    const int fd = open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const ssize_t got = fd < 0 ? -1 : read(fd, text, sizeof text - 1);
    if (fd >= 0) close(fd);
    // A failed open or read leaves an empty text, which FromHex refuses by its length.
    std::string_view hex(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (!hex.empty() && hex.back() == '\n') hex.remove_suffix(1);
    if (!FromHex(hex, state.key, kKeyBytes)) {
      error = keyFile + ": kein Schl\xc3\xbcssel f\xc3\xbcr die Ger\xc3\xa4tekennung";
      return false;
    }
    return true;
  }
  const int fd = open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  const std::string line = Hex(state.key, kKeyBytes) + "\n";
  // fchmod sets the exact mode whatever the umask took away; a short write counts as a failure,
  // like a failed fsync.
  const bool written = fd >= 0 && fchmod(fd, 0600) == 0 &&
                       write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(fd) == 0;
  // Saved before close and unlink, which may change errno.
  const int failed = errno;
  if (fd >= 0) close(fd);
  if (!written) {
    // A half-written file would make the next start fail as holding no key. It goes only if this
    // call created it: when O_EXCL refused, the file belongs to someone else.
    if (fd >= 0) unlink(keyFile.c_str());
    note = keyFile + ": " + std::strerror(failed) + "; Ger\xc3\xa4te gelten nur bis zum Ende dieses Laufs";
  }
  return true;
}

std::string DeviceIssue(long long nowSeconds) {
  unsigned char id[kIdBytes];
  randombytes_buf(id, sizeof id);
  // At 1000 the expiry is 31537000, as kDeviceSeconds is 31536000.
  const std::string signedPart = Hex(id, sizeof id) + "." + std::to_string(nowSeconds + kDeviceSeconds);
  return signedPart + "." + Signature(signedPart);
}

std::string DeviceId(std::string_view token, long long nowSeconds) {
  // The last dot parts off the signature, since the signed part has a dot of its own.
  const std::size_t dot = token.rfind('.');
  if (dot == std::string_view::npos || token.size() > 200) return std::string();
  const std::string_view signedPart = token.substr(0, dot);
  const std::string expected = Signature(signedPart);
  const std::string_view given = token.substr(dot + 1);
  // The lengths are compared first because sodium_memcmp reads the same count from both sides; its
  // time does not tell where they differ.
  if (given.size() != expected.size() || sodium_memcmp(given.data(), expected.data(), expected.size()) != 0) {
    return std::string();
  }
  const std::size_t first = signedPart.find('.');
  if (first == std::string_view::npos) return std::string();
  // strtoll needs a closing NUL, which a string_view does not promise, hence the copy.
  const std::string expiry(signedPart.substr(first + 1));
  char* end = nullptr;
  const long long endsAt = std::strtoll(expiry.c_str(), &end, 10);
  // Trailing characters after the number are refused, and a token ends at its expiry second
  // itself.
  if (expiry.empty() || *end != '\0' || endsAt <= nowSeconds) return std::string();
  return std::string(signedPart.substr(0, first));
}

std::string DeviceCookie(const std::string& token) {
  return std::string(kDeviceCookie) + "=" + token + "; Path=/; Max-Age=" + std::to_string(kDeviceSeconds) +
         "; HttpOnly; Secure; SameSite=Strict";
}
