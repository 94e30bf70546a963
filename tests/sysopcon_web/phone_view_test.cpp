// The phone's views as JSON: a door's chat sent whole to a browser new to that door and
// then only the lines that changed, nothing when none did; the text as UTF-8 with its
// control characters escaped; a browser's own name made fit for the console's notes.

#include <string>

#include <gtest/gtest.h>

#include "sysopcon/doors.h"
#include "sysopcon/web/phone_view.h"

namespace {

TEST(PhoneView, AChatIsSentWholeThenOnlyWhatChanged) {
  Door door;
  door.serial = 7;
  DoorChatStart(door.chat);
  door.chat.told = true;
  ASSERT_TRUE(DoorChatTake(door.chat, "S"));
  ASSERT_TRUE(DoorChatTake(door.chat, "SMoin\r"));
  ASSERT_TRUE(DoorChatTake(door.chat, "UGr\x81\xe1" "e"));
  int seenDoor = 0;
  std::uint64_t seen = 0;
  EXPECT_EQ(PhoneChatJson(door, seenDoor, seen),
            "{\"door\":7,\"whole\":true,\"told\":true,\"up\":true,\"lines\":["
            "{\"n\":0,\"sysop\":true,\"open\":false,\"text\":\"Moin\"},"
            "{\"n\":1,\"sysop\":false,\"open\":true,\"text\":\"Gr\xc3\xbc\xc3\x9f" "e\"}]}");
  EXPECT_EQ(PhoneChatJson(door, seenDoor, seen), "") << "nothing changed";
  ASSERT_TRUE(DoorChatTake(door.chat, "U!\r"));
  EXPECT_EQ(PhoneChatJson(door, seenDoor, seen),
            "{\"door\":7,\"whole\":false,\"told\":true,\"up\":true,\"lines\":["
            "{\"n\":1,\"sysop\":false,\"open\":false,\"text\":\"Gr\xc3\xbc\xc3\x9f" "e!\"}]}");
  // Another door's chat is sent whole.
  Door other = door;
  other.serial = 8;
  EXPECT_NE(PhoneChatJson(other, seenDoor, seen).find("\"whole\":true"), std::string::npos);
  EXPECT_EQ(seenDoor, 8);
}

TEST(PhoneView, TextIsEscapedAndNamesAreCleaned) {
  EXPECT_EQ(PhoneJson("a\"b\\c\x01\x7f\xc3\xa4"), "\"a\\\"b\\\\c\\u0001\\u007f\xc3\xa4\"");
  const struct {
    const char* given;
    const char* label;
  } cases[] = {
      {"Chrome auf Android", "Chrome auf Android"},
      {"  Firefox   auf\tLinux\x1b[2J ", "Firefox aufLinux2J"},
      {"<script>\"x\"</script>", "scriptx/script"},
      {"\xc3\xa4\xc3\xb6", ""},
      {"0123456789012345678901234567890123456789-too-long", "0123456789012345678901234567890123456789"},
  };
  for (const auto& c : cases) EXPECT_EQ(PhoneFrontLabel(c.given), c.label) << c.given;
}

}  // namespace
