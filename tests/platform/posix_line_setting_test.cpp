// The FOSSIL variable's syntax: each driver with its address, the options, and the
// texts that name no driver.

#include <gtest/gtest.h>

#include "platform/posix/line/line_setting.h"

namespace {

// Each row gives a text and the fields it must parse to, so a row also pins the defaults of what
// its text leaves out: "telnet:7" must still give empty host, port and device texts, no utf8 and
// the ports 0 to 15. The empty text is accepted too, as LineKind::None.
TEST(LineSetting, TakesEachDriverAndItsOptions) {
  struct Case {
    const char* name;
    const char* text;
    LineKind kind;
    // -1 means that the text named no descriptor. It cannot be 0, since "raw:0" names descriptor
    // 0.
    int fd;
    // The host comes without its brackets: "listen:[::1]:2323" gives "::1" and "2323", the
    // brackets keeping the address's own colons apart from the one before the port.
    const char* host;
    const char* port;
    const char* device;
    bool utf8;
    // Both ends belong to the range, so "ports=4" gives 4 and 4, and "ports=1-2" gives 1 and 2.
    int firstPort;
    int lastPort;
  };
  const Case cases[] = {
      {"empty is no driver", "", LineKind::None, -1, "", "", "", false, 0, 15},
      {"telnet socket", "telnet:7", LineKind::Telnet, 7, "", "", "", false, 0, 15},
      {"raw descriptor 0", "raw:0", LineKind::Raw, 0, "", "", "", false, 0, 15},
      {"listen", "listen:127.0.0.1:2323", LineKind::Listen, -1, "127.0.0.1", "2323", "", false,
       0, 15},
      {"listen on a name", "listen:localhost:23", LineKind::Listen, -1, "localhost", "23", "",
       false, 0, 15},
      {"listen on IPv6", "listen:[::1]:2323", LineKind::Listen, -1, "::1", "2323", "", false, 0,
       15},
      {"serial", "serial:/dev/ttyS0", LineKind::Serial, -1, "", "", "/dev/ttyS0", false, 0, 15},
      {"utf8", "telnet:5,utf8", LineKind::Telnet, 5, "", "", "", true, 0, 15},
      {"port range", "raw:3,ports=1-2", LineKind::Raw, 3, "", "", "", false, 1, 2},
      {"one port", "serial:/dev/ttyUSB0,ports=4", LineKind::Serial, -1, "", "", "/dev/ttyUSB0",
       false, 4, 4},
      {"both options", "listen:0.0.0.0:23,ports=0-1,utf8", LineKind::Listen, -1, "0.0.0.0", "23",
       "", true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineSetting setting;
    std::string error;
    // A refused text ends the whole test here, as the fields below mean nothing without a parsed
    // setting; a wrong field only fails its row and the loop goes on.
    ASSERT_TRUE(ParseLineSetting(c.text, setting, error)) << error;
    EXPECT_EQ(setting.kind, c.kind);
    EXPECT_EQ(setting.fd, c.fd);
    EXPECT_EQ(setting.host, c.host);
    EXPECT_EQ(setting.port, c.port);
    EXPECT_EQ(setting.device, c.device);
    EXPECT_EQ(setting.utf8, c.utf8);
    EXPECT_EQ(setting.firstPort, c.firstPort);
    EXPECT_EQ(setting.lastPort, c.lastPort);
  }
}

TEST(LineSetting, TakesStdioConnectAndTheCallerOptions) {
  struct Case {
    const char* text;
    LineKind kind;
    const char* host;
    const char* port;
    // telnet records the option, not the kind: "telnet:3,keys" leaves it false, while
    // "connect:[::1]:23,telnet,utf8" sets it. utf8in sets utf8Input alone and leaves utf8 false.
    bool telnet, utf8, utf8Input, keys;
    // The defaults let a row stop after keys. Rows fill these by position, so the three last
    // values false, false, true of "telnet:3,lrmargins" expect sideMargins without margins.
    bool lean = false, margins = false, sideMargins = false;
  };
  const Case cases[] = {
      {"stdio", LineKind::Stdio, "", "", false, false, false, false},
      {"stdio,keys,utf8in", LineKind::Stdio, "", "", false, false, true, true},
      {"connect:127.0.0.1:4000", LineKind::Connect, "127.0.0.1", "4000", false, false, false, false},
      {"connect:[::1]:23,telnet,utf8", LineKind::Connect, "::1", "23", true, true, false, false},
      {"telnet:3,keys", LineKind::Telnet, "", "", false, false, false, true},
      {"telnet:3,keys,lean", LineKind::Telnet, "", "", false, false, false, true, true},
      {"telnet:3,margins", LineKind::Telnet, "", "", false, false, false, false, false, true},
      {"telnet:3,lrmargins", LineKind::Telnet, "", "", false, false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LineSetting setting;
    std::string error;
    ASSERT_TRUE(ParseLineSetting(c.text, setting, error)) << error;
    EXPECT_EQ(setting.kind, c.kind);
    EXPECT_EQ(setting.host, c.host);
    EXPECT_EQ(setting.port, c.port);
    EXPECT_EQ(setting.telnet, c.telnet);
    EXPECT_EQ(setting.utf8, c.utf8);
    EXPECT_EQ(setting.utf8Input, c.utf8Input);
    EXPECT_EQ(setting.keys, c.keys);
    EXPECT_EQ(setting.lean, c.lean);
    EXPECT_EQ(setting.margins, c.margins);
    EXPECT_EQ(setting.sideMargins, c.sideMargins);
  }
}

TEST(LineSetting, RefusesWhatNamesNoDriver) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"unknown driver", "modem:1"},
      {"no address", "telnet"},
      {"descriptor not a number", "telnet:x"},
      {"negative descriptor", "raw:-1"},
      {"listen without port", "listen:127.0.0.1"},
      {"listen port too big", "listen:127.0.0.1:70000"},
      {"listen without host", "listen::23"},
      {"serial without device", "serial:"},
      {"unknown option", "telnet:5,binary"},
      {"port out of range", "telnet:5,ports=0-16"},
      {"ports backwards", "telnet:5,ports=3-1"},
      {"empty option", "telnet:5,"},
      {"stdio with an address", "stdio:0"},
      {"connect without port", "connect:127.0.0.1"},
      {"the handle -1 of a stdio board", "telnet:-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineSetting setting;
    std::string error;
    EXPECT_FALSE(ParseLineSetting(c.text, setting, error));
    EXPECT_FALSE(error.empty());
    // A bad option must leave no driver even after a good address, as in "telnet:5,binary". The
    // kind alone does not tell a refusal from the empty text, which also gives None; the return
    // value does.
    EXPECT_EQ(setting.kind, LineKind::None);
  }
}

}  // namespace
