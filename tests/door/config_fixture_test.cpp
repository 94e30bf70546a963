// The test configuration itself: every keyword of the sample TOVAK.CFG is found with
// its own value by the keyword scan, which also finds keywords inside longer ones; and
// the keyword table of the configuration checker holds exactly the keywords the door
// needs (the test configuration's, without which the door's tests would stop), with
// optional names that neither contain one of them nor stand inside one.

#include <cctype>
#include <set>
#include <string>

#include "config/config_reader.h"
#include "config/keyword_table.h"
#include "door_fixture.h"

namespace doortest {
namespace {

using ConfigFixtureTest = DoorTest;

TEST_F(ConfigFixtureTest, EveryKeywordYieldsItsOwnValue) {
  for (const auto& [keyword, value] : config) {
    SCOPED_TRACE(keyword);
    std::string want = value;
    for (char& c : want) c = c == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Text got;
    EXPECT_EQ(fake::RunFn([&] {
                SelectConfigFile("TOVAK.CFG");
                got = GetKeywordValue(Text(keyword));
              }),
              -1);
    EXPECT_EQ(got.View(), want);
  }
}

TEST(KeywordTable, HoldsTheDoorsKeywordsAndOptionalOnesApart) {
  std::set<std::string> needed;
  std::set<std::string> optional;
  for (const KeywordEntry& entry : kKeywordTable) (entry.optional ? optional : needed).insert(entry.name);
  std::set<std::string> read;
  for (const auto& [keyword, value] : DefaultConfig()) read.insert(keyword);
  EXPECT_EQ(needed, read);
  for (const std::string& name : optional) {
    for (const std::string& other : needed) {
      EXPECT_EQ(name.find(other), std::string::npos) << name << " contains " << other;
      EXPECT_EQ(other.find(name), std::string::npos) << other << " contains " << name;
    }
  }
}

}  // namespace
}  // namespace doortest
