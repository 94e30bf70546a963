// The device cookie: signed, expiring, bound to the console's key, and that key kept
// beside the passphrase file as that file is kept.

#include "sysopcon/web/device.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/pty_process.h"

namespace {

constexpr long long kNow = 1800000000;

TEST(WebDevice, ATokenHoldsUntilItExpiresAndOnlyWithItsSignature) {
  DeviceStartFresh();
  const std::string token = DeviceIssue(kNow);
  const std::string id = DeviceId(token, kNow);
  EXPECT_EQ(id.size(), 32u) << token;
  EXPECT_EQ(DeviceId(token, kNow + kDeviceSeconds - 1), id);
  EXPECT_EQ(DeviceId(token, kNow + kDeviceSeconds), "");
  EXPECT_NE(DeviceId(DeviceIssue(kNow), kNow), id) << "each device its own id";
  // A changed id, expiry or signature, or another key, is no device.
  std::string changed = token;
  changed[0] = changed[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(DeviceId(changed, kNow), "");
  std::string later = token;
  later.replace(33, 10, std::to_string(kNow + 2 * kDeviceSeconds));
  EXPECT_EQ(DeviceId(later, kNow), "");
  for (std::string_view bad : {"", ".", "x.y.z", "abc"}) EXPECT_EQ(DeviceId(bad, kNow), "") << bad;
  DeviceStartFresh();
  EXPECT_EQ(DeviceId(token, kNow), "") << "a new key knows no old device";
  const std::string cookie = DeviceCookie("t");
  for (const char* part : {"sysopcon-device=t;", "HttpOnly", "Secure", "SameSite=Strict", "Path=/"}) {
    EXPECT_NE(cookie.find(part), std::string::npos) << part;
  }
}

TEST(WebDevice, TheKeyFileOutlivesARestartAndMustBeOurs) {
  ScratchDir dir;
  const std::string file = dir.Path() + "/pass.device-key";
  std::string note, error;
  ASSERT_TRUE(DeviceStart(file, note, error)) << error;
  EXPECT_EQ(note, "");
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string token = DeviceIssue(kNow);
  ASSERT_TRUE(DeviceStart(file, note, error)) << error;
  EXPECT_NE(DeviceId(token, kNow), "") << "the device is known after a restart";

  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  EXPECT_FALSE(DeviceStart(file, note, error));
  EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  std::ofstream(file) << "kein Schluessel\n";
  EXPECT_FALSE(DeviceStart(file, note, error));
  EXPECT_NE(error.find(file), std::string::npos) << error;

  // Without a place for the file: a key of this run, said in the note.
  ASSERT_TRUE(DeviceStart(dir.Path() + "/missing/pass.device-key", note, error)) << error;
  EXPECT_NE(note.find("nur bis zum Ende dieses Laufs"), std::string::npos) << note;
  EXPECT_NE(DeviceId(DeviceIssue(kNow), kNow), "");
}

}  // namespace
