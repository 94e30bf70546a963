// The web front's caps on connections that have shown no session: the total and the
// share per address, the oldest evicted to make room, and the pause after a failed
// accept.

#include "sysopcon/web/limiter.h"

#include <gtest/gtest.h>

namespace {

TEST(WebLimiter, CapsStayWellBelowTheDescriptorLimit) {
  struct Case {
    long limit;
    int total, perAddress;
  };
  for (const Case& c : {Case{64, 16, 4}, Case{256, 64, 8}, Case{1024, 256, 32}, Case{1L << 20, 1024, 128}}) {
    const LimiterCaps caps = LimiterCapsFor(c.limit);
    EXPECT_EQ(caps.total, c.total) << c.limit;
    EXPECT_EQ(caps.perAddress, c.perAddress) << c.limit;
  }
}

TEST(WebLimiter, AFullAddressOrAFullTotalEvictsTheOldest) {
  LimiterStart({6, 3});
  EXPECT_EQ(LimiterAdmit(1, "192.0.2.1", false), 0);
  EXPECT_EQ(LimiterAdmit(2, "192.0.2.1", false), 0);
  EXPECT_EQ(LimiterAdmit(3, "192.0.2.2", false), 0);
  EXPECT_EQ(LimiterAdmit(4, "192.0.2.1", false), 0);
  EXPECT_EQ(LimiterAdmit(5, "192.0.2.1", false), 1) << "the address is full: its oldest goes";
  EXPECT_EQ(LimiterAdmit(6, "192.0.2.3", false), 0);
  EXPECT_EQ(LimiterAdmit(7, "127.0.0.1", true), 0) << "a proxy's connections count in all only";
  EXPECT_EQ(LimiterAdmit(8, "127.0.0.1", true), 2) << "the total is full: the oldest of all goes";
  EXPECT_EQ(LimiterCount(), 6);
  // A connection that showed its session leaves room behind it.
  LimiterRelease(4);
  LimiterRelease(4);
  EXPECT_EQ(LimiterAdmit(9, "192.0.2.1", false), 0);
  EXPECT_EQ(LimiterAdmit(10, "192.0.2.1", false), 3) << "full again: the oldest of all";
}

TEST(WebLimiter, AFailedAcceptPausesLongerEachTimeUpToASecond) {
  EXPECT_EQ(LimiterAcceptPauseMs(1), 50);
  EXPECT_EQ(LimiterAcceptPauseMs(2), 100);
  EXPECT_EQ(LimiterAcceptPauseMs(5), 800);
  EXPECT_EQ(LimiterAcceptPauseMs(6), 1000);
  EXPECT_EQ(LimiterAcceptPauseMs(60), 1000);
}

}  // namespace
