// The editor's side of the table file: loading, creating all allowed, saving exactly
// 336 bytes, the run-time errors for short, read-only and unreachable files, and that a
// failure at any file call leaves either the old file or the whole new one.

#include <gtest/gtest.h>

#include <string>

#include "chattime/chat_time_file.h"
#include "platform/fake/fake.h"
#include "platform/runtime.h"

namespace {

constexpr const char* kTablePath = "/door/TOV_TIME.K7R";

// 336 table bytes whose value follows the offset, so a shifted or cut file shows.
std::string PatternBytes(int salt) {
  std::string bytes(kChatTimeSize, '\0');
  for (int i = 0; i < kChatTimeSize; ++i) bytes[i] = static_cast<char>((i * 7 + salt) % 256);
  return bytes;
}

ChatTimeTable TableOf(const std::string& bytes) {
  ChatTimeTable table;
  for (int i = 0; i < kChatTimeSize; ++i) table.slots[i] = static_cast<std::uint8_t>(bytes[i]);
  return table;
}

std::string BytesOf(const ChatTimeTable& table) {
  return std::string(reinterpret_cast<const char*>(table.slots), kChatTimeSize);
}

class TableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    ResetPlainConsole();
    fake::SetParams({"/door/timeedit"});
    fake::MakeDir("/door");
  }
};

TEST_F(TableFileTest, MissingFileIsCreatedWithEverySlotAllowed) {
  ChatTimeTable table = TableOf(PatternBytes(3));
  EXPECT_EQ(fake::RunFn([&] { LoadOrCreateTable(table); }), -1);

  const std::string allAllowed(kChatTimeSize, '\x01');
  EXPECT_EQ(BytesOf(table), allAllowed);
  EXPECT_EQ(fake::FileBytes(kTablePath), allAllowed);
  EXPECT_EQ(fake::FileNames(), std::vector<std::string>{kTablePath});
}

TEST_F(TableFileTest, ExistingFileIsReadAndLeftAlone) {
  struct Case {
    const char* name;
    std::string fileBytes;
  };
  const Case cases[] = {
      {"exactly 336 bytes", PatternBytes(1)},
      {"longer: the first 336 bytes count", PatternBytes(2) + std::string(64, '\x55')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake::PutFile(kTablePath, c.fileBytes);
    ChatTimeTable table;
    EXPECT_EQ(fake::RunFn([&] { LoadOrCreateTable(table); }), -1);
    EXPECT_EQ(BytesOf(table), c.fileBytes.substr(0, kChatTimeSize));
    EXPECT_EQ(fake::FileBytes(kTablePath), c.fileBytes);
  }
}

TEST_F(TableFileTest, FileNameIsMatchedWithoutLetterCase) {
  const std::string bytes = PatternBytes(4);
  fake::PutFile("/door/tov_time.k7r", bytes);
  ChatTimeTable table;
  EXPECT_EQ(fake::RunFn([&] { LoadOrCreateTable(table); }), -1);
  EXPECT_EQ(BytesOf(table), bytes);

  // Saving replaces that file instead of leaving a second table beside it.
  table.slots[0] ^= 1;
  EXPECT_EQ(fake::RunFn([&] { SaveTable(table); }), -1);
  ASSERT_EQ(fake::FileNames().size(), 1u);
  EXPECT_EQ(fake::FileBytes(fake::FileNames()[0]), BytesOf(table));
}

TEST_F(TableFileTest, SaveWritesExactly336BytesOverAnyOldFile) {
  struct Case {
    const char* name;
    std::string oldBytes;
  };
  const Case cases[] = {
      {"no old file", ""},
      {"old file of 336 bytes", PatternBytes(5)},
      {"old file longer", PatternBytes(6) + std::string(500, 'x')},
  };
  const ChatTimeTable table = TableOf(PatternBytes(9));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (!c.oldBytes.empty()) fake::PutFile(kTablePath, c.oldBytes);
    EXPECT_EQ(fake::RunFn([&] { SaveTable(table); }), -1);
    EXPECT_EQ(fake::FileBytes(kTablePath), BytesOf(table));
    EXPECT_EQ(fake::FileNames(), std::vector<std::string>{kTablePath});
  }
}

TEST_F(TableFileTest, ShortFileEndsWithRunTimeError100AndStaysAsItWas) {
  for (int length : {0, 1, kChatTimeSize - 1}) {
    SCOPED_TRACE(length);
    SetUp();
    const std::string bytes = PatternBytes(7).substr(0, static_cast<size_t>(length));
    fake::PutFile(kTablePath, bytes);
    ChatTimeTable table;
    EXPECT_EQ(fake::RunFn([&] { LoadOrCreateTable(table); }), 100);
    EXPECT_EQ(fake::FileBytes(kTablePath), bytes);
    EXPECT_NE(fake::LocalBytes().find("100"), std::string::npos);
  }
}

TEST_F(TableFileTest, ReadOnlyFileCannotBeCreatedOrSaved) {
  const std::string bytes = PatternBytes(8);
  fake::PutFile(kTablePath, bytes, /*readOnly=*/true);
  ChatTimeTable table;
  EXPECT_EQ(fake::RunFn([&] { LoadOrCreateTable(table); }), 5);
  EXPECT_EQ(fake::RunFn([&] { SaveTable(table); }), 5);
  EXPECT_EQ(fake::FileBytes(kTablePath), bytes);
  EXPECT_EQ(fake::FileNames(), std::vector<std::string>{kTablePath});
}

TEST_F(TableFileTest, MissingDirectoryEndsWithRunTimeError3) {
  fake::SetParams({"/gone/timeedit"});
  ChatTimeTable table;
  EXPECT_EQ(fake::RunFn([&] { LoadOrCreateTable(table); }), 3);
  EXPECT_TRUE(fake::FileNames().empty());
}

TEST_F(TableFileTest, FullDiskLeavesTheOldFileWhole) {
  const std::string oldBytes = PatternBytes(10);
  fake::PutFile(kTablePath, oldBytes);
  fake::SetDiskCapacity(kChatTimeSize + 100);
  EXPECT_EQ(fake::RunFn([] { SaveTable(TableOf(PatternBytes(11))); }), 101);
  EXPECT_EQ(fake::FileBytes(kTablePath), oldBytes);
  EXPECT_EQ(fake::FileNames(), std::vector<std::string>{kTablePath});
}

// Fails the nth file call of a save, for every call the save makes, once and from then
// on: the table file is the old one or the new one, whole, and never anything else.
TEST_F(TableFileTest, SaveFailingAtAnyFileCallLeavesOldOrNewFileWhole) {
  const std::string oldBytes = PatternBytes(12);
  const ChatTimeTable newTable = TableOf(PatternBytes(13));
  fake::PutFile(kTablePath, oldBytes);
  ASSERT_EQ(fake::RunFn([&] { SaveTable(newTable); }), -1);
  const int calls = fake::FileCallCount();
  ASSERT_GE(calls, 1) << "a save rewrites the file";

  for (bool fromThenOn : {false, true}) {
    for (int nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(testing::Message() << "call " << nth << (fromThenOn ? " on" : " once"));
      SetUp();
      fake::PutFile(kTablePath, oldBytes);
      fake::FailFileCall(nth, kDosAccessDenied, fromThenOn);
      EXPECT_EQ(fake::RunFn([&] { SaveTable(newTable); }), kDosAccessDenied);
      EXPECT_EQ(fake::FileBytes(kTablePath), oldBytes);
      // With one failure the half-written file is erased again.
      if (!fromThenOn) {
        EXPECT_EQ(fake::FileNames(), std::vector<std::string>{kTablePath});
      }
    }
  }
}

// The same for the creation at start: no file, or a whole file of 1 bytes.
TEST_F(TableFileTest, CreationFailingAtAnyFileCallLeavesNoFileOrAWholeOne) {
  const std::string allAllowed(kChatTimeSize, '\x01');
  ChatTimeTable table;
  ASSERT_EQ(fake::RunFn([&] { LoadOrCreateTable(table); }), -1);
  const int calls = fake::FileCallCount();
  ASSERT_GE(calls, 2) << "the exists test's open and the rewrite";

  for (int nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE(nth);
    SetUp();
    fake::FailFileCall(nth, kDosAccessDenied);
    const int code = fake::RunFn([&] { LoadOrCreateTable(table); });
    if (code == -1) {
      // Only the file-exists test may fail unnoticed; the file was missing anyway.
      EXPECT_EQ(fake::FileBytes(kTablePath), allAllowed);
    } else {
      EXPECT_EQ(code, kDosAccessDenied);
      EXPECT_TRUE(fake::FileNames().empty());
    }
  }
}

}  // namespace
