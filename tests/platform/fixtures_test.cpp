// The shared drop-file fixture puts its fields where the board keeps them.

#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

namespace {

TEST(FixturesTest, ExitInfoFieldsSitAtTheirOffsets) {
  // Five letters more than the 35 that come back from offset 241 below, so the record must cut the
  // name and leave its neighbours in place.
  const std::string longName(40, 'N');
  const std::string record = fixture::MakeExitInfo(longName, "Eri", 19200, 7);
  ASSERT_EQ(record.size(), 2363u);
  EXPECT_EQ(static_cast<unsigned char>(record[0]), 0x00);  // 19200 = 4B00h, low byte first
  EXPECT_EQ(static_cast<unsigned char>(record[1]), 0x4B);
  EXPECT_EQ(fixture::Word16At(record, fixture::kBaudRateAt), 19200);
  EXPECT_EQ(fixture::CountedAt(record, 241), std::string(35, 'N'));
  EXPECT_EQ(fixture::CountedAt(record, 507), "Eri");
  EXPECT_EQ(record[1317], '\0');
  EXPECT_EQ(fixture::CountedAt(record, 2182), "");
  EXPECT_EQ(record, fixture::MakeExitInfo(longName, "Eri", 19200, 7));
  // Only the last argument differs, 7 against 8, so it must change at least one byte.
  EXPECT_NE(record, fixture::MakeExitInfo(longName, "Eri", 19200, 8));

  std::string table = fixture::MakeChatTable(0);
  fixture::SetChatSlot(table, 6, 47, 1);
  EXPECT_EQ(table.size(), 336u);
  // Slot (6, 47) is the last byte: 6 * 48 + 47 = 335 of 336, and no earlier byte may hold 1.
  EXPECT_EQ(table.find('\x01'), 335u);
  EXPECT_EQ(fixture::Printable("\x1b[0m\xB0\r"), "\\e[0m\\xB0\\x0D");
}

}  // namespace
