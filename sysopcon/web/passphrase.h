#pragma once
// The web front's passphrase: kept only as an Argon2id hash (libsodium's
// crypto_pwhash_str, salted, slow by design) in a file of the sysop's that nobody else
// may read. Set by `sysopcon --set-passphrase FILE`, which reads the passphrase from
// the terminal without echo (twice) or, without a terminal, one line from standard
// input; never from the command line. The same ownership rule holds for the TLS key.
// No state.

#include <string>

// The shortest passphrase the setter takes.
constexpr int kPassphraseMin = 10;

// Reads the passphrase as described, hashes it and writes the hash to `path` (mode
// 0600, replaced whole; missing directories above it made 0700). Returns 0, or 1 with
// the reason, naming `path`, on standard error.
int PassphraseSet(const std::string& path);
// Reads the hash from `path` into `hash`; false with the reason in `error` when the
// file is missing, readable by others or holds no Argon2id hash.
bool PassphraseLoad(const std::string& path, std::string& hash, std::string& error);
// True when `path` is a file of ours that neither group nor others may read or write;
// false with the reason in `error`. `followLink` lets `path` be a symbolic link (as
// Let's Encrypt's live/ keys are).
bool PrivateFile(const std::string& path, bool followLink, std::string& error);
// True when `passphrase` matches `hash` (constant-time inside libsodium).
bool PassphraseMatches(const std::string& hash, const std::string& passphrase);
