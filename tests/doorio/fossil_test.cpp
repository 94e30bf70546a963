// The FOSSIL link against the fake driver: the port and speed checks, the calls and
// parameter bytes of the set-up, the shared register block, the status bits and the
// carrier rules of receiving.

#include <string>

#include "tests/doorio/doorio_fixture.h"
#include "tests/support/screen.h"

namespace {

using FossilTest = DoorIoTest;

// Drives the FOSSIL link against a fake int 14h driver and inspects the recorded calls, registers,
// exit codes and screen output. FossilInit comes first in normal use: it checks port and speed,
// opens the port, sets the line and notes whether a carrier was there. Later calls reuse its port
// and one register block, and receiving compares the present carrier with the one noted at the
// start. That state outlives fake::Reset, so loops that set up the link anew also call
// ResetFossil. RunFn yields the exit code, or -1 if the function returned.
TEST_F(FossilTest, ImpossiblePortOrSpeedStopsBeforeTheDriver) {
  struct Case {
    const char* name;
    std::uint16_t port, speed;
    std::string wantLine;
  };
  // Ports 0 to 15 are accepted and reported as COM port + 1 in 16 bits, so 65535 shows as 0. The
  // port is checked first, hence the one message when both values are bad. 115200 does not fit 16
  // bits and arrives as 115200 - 65536 = 49664, which is refused like any other unlisted speed.
  const Case cases[] = {
      {"port 16", 16, 38400, "Falscher COM angegeben (COM =17)\r\n"},
      {"COM 0", 65535, 38400, "Falscher COM angegeben (COM =0)\r\n"},
      {"port and speed bad", 16, 2400, "Falscher COM angegeben (COM =17)\r\n"},
      {"57600", 0, 57600, "Unzul\x84ssige Baudzahl (Baud =57600)\r\n"},
      {"2400", 15, 2400, "Unzul\x84ssige Baudzahl (Baud =2400)\r\n"},
      {"115200 cut to 16 bits", 0, static_cast<std::uint16_t>(115200),
       "Unzul\x84ssige Baudzahl (Baud =49664)\r\n"},
      {"speed 0", 0, 0, "Unzul\x84ssige Baudzahl (Baud =0)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    fake::LoadFossil();
    // Exit code 0 shows that the program ended inside FossilInit, although the values were wrong.
    EXPECT_EQ(fake::RunFn([&] { FossilInit(c.port, c.speed); }), 0);
    EXPECT_EQ(fake::LocalBytes(), c.wantLine);
    EXPECT_TRUE(FossilCalls().empty());
  }
}

TEST_F(FossilTest, InitSetsEightNoneOneAtTheSpeed) {
  struct Case {
    std::uint16_t port, speed;
    std::uint8_t want;
  };
  // The top three bits of the parameter byte choose the speed: 001 for 38400, 000 for 19200, 111
  // for 9600. The low five bits stay 00011, meaning eight data bits, no parity and one stop bit,
  // so 9600 gives E0h + 03h = E3h.
  const Case cases[] = {{0, 38400, 0x23}, {15, 19200, 0x03}, {3, 9600, 0xE3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    fake::Reset();
    ResetFossil();
    fake::LoadFossil();
    EXPECT_TRUE(FossilInit(c.port, c.speed));
    const std::vector<fake::Interrupt> calls = FossilCalls();
    ASSERT_EQ(calls.size(), 3u);  // 04h, 00h, then the carrier status
    EXPECT_EQ(calls[0].in.ah(), 0x04);
    EXPECT_EQ(calls[0].in.dx, c.port);
    EXPECT_EQ(calls[0].in.bx, 0);
    EXPECT_EQ(calls[1].in.ah(), 0x00);
    EXPECT_EQ(calls[1].in.al(), c.want);
    EXPECT_EQ(calls[1].in.dx, c.port);
    EXPECT_EQ(calls[2].in.ah(), 0x03);
    // Every later call addresses the port that was set up.
    FossilCarrierPresent();
    EXPECT_EQ(FossilCalls().back().in.dx, c.port);
    EXPECT_TRUE(CarrierAtStart());
    EXPECT_EQ(fake::LocalBytes(), "");
  }
}

TEST_F(FossilTest, NoDriverMeansNoSpeedCall) {
  struct Case {
    const char* name;
    bool load;
    std::uint16_t port;
  };
  // The second case has a driver that serves ports 0 and 1 and is asked for port 3. It must fail
  // just like a missing driver: after the refused 04h neither the speed nor the status call may
  // follow.
  const Case cases[] = {{"none loaded", false, 2}, {"port not served", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    ResetFossil();
    if (c.load) fake::LoadFossil({.present = true, .carrier = true, .firstPort = 0, .lastPort = 1});
    EXPECT_FALSE(FossilInit(c.port, 38400));
    ASSERT_EQ(FossilCalls().size(), 1u);
    EXPECT_EQ(FossilCalls()[0].in.ah(), 0x04);
    EXPECT_FALSE(CarrierAtStart());
    // Later calls address port 0: no port was set up.
    FossilCarrierPresent();
    EXPECT_EQ(FossilCalls().back().in.dx, 0);
  }
}

// The sysop ends the driver's wait for a caller: function 04h brings no line up and
// says so; the door ends there with exit code 0, saying nothing of the line.
TEST_F(FossilTest, AWaitForACallerEndedByTheSysopEndsTheDoor) {
  fake::LoadFossil({.present = true, .carrier = false, .waitEnded = true});
  // The result 0, and not -1, tells that FossilInit ended the program instead of returning false
  // to its caller.
  EXPECT_EQ(fake::RunFn([] { FossilInit(0, 38400); }), 0);
  ASSERT_EQ(FossilCalls().size(), 1u);
  EXPECT_EQ(FossilCalls()[0].in.ah(), 0x04);
  EXPECT_EQ(fake::LocalBytes(), "");
}

// A missing carrier is no set-up failure: FossilInit still returns true and keeps port 1, and the
// absence is noted just in CarrierAtStart.
TEST_F(FossilTest, NoCarrierAtInit) {
  fake::LoadFossil({.present = true, .carrier = false});
  EXPECT_TRUE(FossilInit(1, 19200));
  EXPECT_FALSE(CarrierAtStart());
  FossilCarrierPresent();
  EXPECT_EQ(FossilCalls().back().in.dx, 1);
}

// Every call names only its own registers; the rest go back to the driver as it left
// them, and every call after the set-up addresses the port that was set up.
TEST_F(FossilTest, RegisterBlockIsShared) {
  fake::LoadFossil();
  ASSERT_TRUE(FossilInit(2, 38400));
  fake::QueueLine("z");
  const char block[] = "hello";
  FossilSendChar('x');
  FossilSendBlock(block, 5);
  FossilStatus();
  FossilReceiveChar();

  const std::vector<fake::Interrupt> calls = FossilCalls();
  // Set-up makes calls 0 to 2, then come the character, the block, the status and at least one
  // call for receiving. The check also protects the fixed indexes 3 and 4 used below.
  ASSERT_GE(calls.size(), 7u);
  // Starts at 1 because each call is compared with what the driver returned from the one before
  // it. A register that was cleared or rebuilt between calls would differ here.
  for (size_t i = 1; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    const Registers& before = calls[i - 1].out;
    const Registers& now = calls[i].in;
    const std::uint8_t function = now.ah();
    EXPECT_EQ(now.dx, 2);
    EXPECT_EQ(now.bx, before.bx);
    EXPECT_EQ(now.bp, before.bp);
    EXPECT_EQ(now.si, before.si);
    EXPECT_EQ(now.di, before.di);
    EXPECT_EQ(now.ds, before.ds);
    EXPECT_EQ(now.es, before.es);
    // Function 19h takes its count in CX and its address in ES:DI, so these may change for that
    // call and no other.
    if (function != 0x19) {
      EXPECT_EQ(now.cx, before.cx);
      EXPECT_EQ(now.esdi, before.esdi);
    }
    // Functions 00h and 01h carry their argument in AL, the parameter byte or the character; other
    // calls must leave AL as the driver returned it.
    if (function != 0x00 && function != 0x01) {
      EXPECT_EQ(now.al(), before.al());
    }
  }
  const fake::Interrupt& send = calls[3];
  EXPECT_EQ(send.in.ah(), 0x01);
  EXPECT_EQ(send.in.al(), 'x');
  const fake::Interrupt& blockCall = calls[4];
  EXPECT_EQ(blockCall.in.ah(), 0x19);
  EXPECT_EQ(blockCall.in.cx, 5);
  // The driver is handed the caller's own buffer, not a copy, so the address must match exactly.
  EXPECT_EQ(blockCall.in.esdi, static_cast<const void*>(block));
  EXPECT_EQ(fake::LineBytes(), "xhello");
}

TEST_F(FossilTest, StatusBits) {
  struct Case {
    const char* name;
    bool carrier, waiting;
  };
  const Case cases[] = {
      {"both", true, true},
      {"waiting only", false, true},
      {"carrier only", true, false},
      {"neither", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    ResetFossil();
    fake::LoadFossil({.present = true, .carrier = c.carrier});
    ASSERT_TRUE(FossilInit(0, 38400));
    if (c.waiting) fake::QueueLine("a");
    const std::uint16_t status = FossilStatus();
    // Bit 7 (0080h) is the carrier and bit 8 (0100h) a waiting character; both together give
    // 0180h. The mask leaves the driver's other status bits out of the comparison.
    EXPECT_EQ((status & 0x0180), (c.carrier ? 0x0080 : 0) | (c.waiting ? 0x0100 : 0));
    EXPECT_EQ(FossilCarrierPresent(), c.carrier);
    EXPECT_EQ(FossilCharWaiting(), c.waiting);
  }
}

// Neither test may reuse an earlier status, as carrier and input can change between two calls.
TEST_F(FossilTest, EachTestMakesItsOwnStatusCall) {
  fake::LoadFossil();
  const size_t before = FossilCalls().size();
  FossilCarrierPresent();
  FossilCharWaiting();
  EXPECT_EQ(FossilCalls().size(), before + 2);
}

TEST_F(FossilTest, ReceiveFollowsTheCarrierRules) {
  struct Case {
    const char* name;
    bool initRuns;         // false: the local switch, no set-up at all
    bool carrierAtInit;
    bool dropAfterInit;
    int wantExit;          // -1: returns
    char want;             // the character returned
    bool lineKept;         // the line character still waits afterwards
  };
  // A carrier that was there at the start and is gone ends the program, leaving the line character
  // unread. One that was absent from the start makes the read take the local key k instead. With a
  // carrier present the line is read, even when no set-up ran.
  const Case cases[] = {
      {"present, present at start", true, true, false, -1, 'r', false},
      {"absent, present at start", true, true, true, 0, 0, true},
      {"absent, absent at start", true, false, false, -1, 'k', true},
      {"present, no set-up", false, true, false, -1, 'r', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reset();
    ResetPlainConsole();
    ResetFossil();
    fake::LoadFossil({.present = true, .carrier = c.carrierAtInit});
    if (c.initRuns) {
      ASSERT_TRUE(FossilInit(0, 38400));
    }
    // Must follow FossilInit: the set-up has to see the carrier for its loss to count as one.
    if (c.dropAfterInit) fake::DropCarrierAt(fake::NowMs());
    fake::QueueKeys("k");
    fake::QueueLine("r");
    std::uint8_t got = 0;
    EXPECT_EQ(fake::RunFn([&] { got = FossilReceiveChar(); }), c.wantExit);
    // When the program ends inside the call, nothing is assigned to got, so the character is
    // compared just for calls that return.
    if (c.wantExit < 0) {
      EXPECT_EQ(got, static_cast<std::uint8_t>(c.want));
    }
    EXPECT_EQ(FossilCharWaiting(), c.lineKept);
  }
}

TEST_F(FossilTest, CarrierLostNoticeInRed) {
  fake::LoadFossil();
  ASSERT_TRUE(FossilInit(0, 38400));
  fake::DropCarrierAt(fake::NowMs());
  fake::QueueLine("r");
  // Marks where the notice begins, so that output recorded earlier does not enter the text checked
  // below.
  const size_t before = fake::Outputs().size();
  EXPECT_EQ(fake::RunFn([] { FossilReceiveChar(); }), 0);
  // 4 is red in PC colour numbering, and it is still the text colour after the last byte written.
  EXPECT_EQ(ColorsAfter(fake::LocalBytes()).text, 4);
  std::string shown;
  for (size_t i = before; i < fake::Outputs().size(); ++i) shown += fake::Outputs()[i].bytes;
  const std::string frame = " ************************************ \r\n";
  EXPECT_EQ(shown.substr(0, 2), "\r\n");
  // The tail is cut as three frame lengths, which works because the middle line is exactly as long
  // as the frame. Changing either text means keeping them equal. What lies between the leading
  // line break and this tail is not checked.
  EXPECT_EQ(shown.substr(shown.size() - 3 * frame.size()),
            frame + " *  CARRIER LOST !!!!!!!!!!!!!!!!!! * \r\n" + frame);
  EXPECT_EQ(fake::LineBytes(), "");
}

}  // namespace
