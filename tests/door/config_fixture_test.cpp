// The test configuration itself: every keyword of the sample TOVAK.CFG is found with
// its own value by the keyword scan, which also finds keywords inside longer ones.

#include <cctype>

#include "config/config_reader.h"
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

}  // namespace
}  // namespace doortest
