// A set-up that works keeps its bytes: the built door, run with a fixed TOVAK.CFG and
// screens, none of the optional keywords and plain FOSSIL settings, sends the caller
// and the sysop's terminal exactly the bytes recorded in tests/e2e/same_bytes/ and
// makes exactly the recorded changes to the drop file and the chat log. The door of
// commit 3935591 made the recordings. A new behaviour is configured or mends a fault;
// only then is a recording made anew, on purpose: DOOR_SAME_BYTES_RECORD=DIR writes
// what the door did into DIR instead of comparing.
//
// Every call runs twice: as it is, and with DOOR_LINE_UNGATHERED=1, which hands the
// line's output on at every status question as the door did before it gathered its
// output until it waits; both give the recorded bytes.
//
// Masked: the door's own directories in the sysop's start-up lines and the times of
// day in the chat log.

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/fixtures.h"

namespace e2e {
namespace {

// The sample TOVAK.CFG as it was, with a short wait: the test holds its own copy so that
// a change of the sample does not change the recordings.
constexpr std::string_view kConfig =
    "; Einstellungen von ToVAK ChAt.\r\n"
    "; Jede Zeile: Schl\x81sselwort, ein Leerzeichen, Wert. Ein Semikolon leitet\r\n"
    "; eine Bemerkung ein. Gro\xe1 und klein z\x84hlen gleich; Werte werden gro\xe1\r\n"
    "; geschrieben, _ wird zum Leerzeichen. Das Programm sucht ein Wort an der\r\n"
    "; ersten Stelle der Datei, an der seine Buchstaben stehen: ein Wort, das in\r\n"
    "; einem anderen steckt, muss daher vor diesem stehen.\r\n"
    ";\r\n"
    "; Serielle Schnittstelle: Nummer des Anschlusses, 1 ist der erste\r\n"
    "COM        1\r\n"
    "; Geschwindigkeit der Leitung in Bit pro Sekunde: 9600, 19200 oder 38400\r\n"
    "BAUD       38400\r\n"
    "; Tonh\x94he des Rufs in Hertz; 18 oder weniger gibt keinen Ton\r\n"
    "SOUND      440\r\n"
    "; Fenster des Sysops: erste Spalte (1-80)\r\n"
    "SYSWIN-X1  3\r\n"
    "; Fenster des Sysops: letzte Spalte\r\n"
    "SYSWIN-X2  78\r\n"
    "; Fenster des Sysops: erste Zeile (1-25), mindestens drei Zeilen hoch\r\n"
    "SYSWIN-Y1  3\r\n"
    "; Fenster des Sysops: letzte Zeile\r\n"
    "SYSWIN-Y2  11\r\n"
    "; Fenster des Sysops: Textfarbe (0-15)\r\n"
    "STXTFGCOL  14\r\n"
    "; Fenster des Sysops: Hintergrund (0-7)\r\n"
    "STXTBGCOL  0\r\n"
    "; Fenster des Anrufers: erste Spalte\r\n"
    "USRWIN-X1  3\r\n"
    "; Fenster des Anrufers: letzte Spalte\r\n"
    "USRWIN-X2  78\r\n"
    "; Fenster des Anrufers: erste Zeile, mindestens drei Zeilen hoch\r\n"
    "USRWIN-Y1  14\r\n"
    "; Fenster des Anrufers: letzte Zeile\r\n"
    "USRWIN-Y2  22\r\n"
    "; Fenster des Anrufers: Textfarbe (0-15)\r\n"
    "UTXTFGCOL  11\r\n"
    "; Fenster des Anrufers: Hintergrund (0-7)\r\n"
    "UTXTBGCOL  0\r\n"
    "; Name des Sysops im Chat, gro\xe1 geschrieben; _ steht f\x81r ein Leerzeichen\r\n"
    "SYSNAME    Hans_Meier\r\n"
    "; Spalte des Sysop-Namens im Chat\r\n"
    "SYSNAME-X  14\r\n"
    "; Zeile des Sysop-Namens im Chat\r\n"
    "SYSNAME-Y  2\r\n"
    "; Spalte des Anrufer-Namens (bis 20 Zeichen)\r\n"
    "USRNAME-X  16\r\n"
    "; Zeile des Anrufer-Namens\r\n"
    "USRNAME-Y  13\r\n"
    "; Spalte des Anrufer-Alias (bis 20 Zeichen)\r\n"
    "USRHAND-X  51\r\n"
    "; Zeile des Anrufer-Alias\r\n"
    "USRHAND-Y  13\r\n"
    "; Feld f\x81r den Grund des Rufs: die Schrift beginnt eine Spalte rechts davon\r\n"
    "REASON-X   15\r\n"
    "; Feld f\x81r den Grund: Zeile\r\n"
    "REASON-Y   13\r\n"
    "; Feld f\x81r den Grund: L\x84nge; es passen so viele Zeichen wie dieser Wert - 1\r\n"
    "LAENGE     50\r\n"
    "; K\x81rzester Grund in Zeichen; ein k\x81rzerer beendet das Programm\r\n"
    "MLAENGE    3\r\n"
    "; Hinweis bei zu kurzem Grund (gro\xe1 geschrieben, _ wird zum Leerzeichen)\r\n"
    "ML-TEXT    Das_ist_zu_kurz:_mindestens_3_Zeichen,_bitte!\r\n"
    "; Spalte des Hinweises\r\n"
    "ML-X       18\r\n"
    "; Zeile des Hinweises\r\n"
    "ML-Y       15\r\n"
    "; Protokoll der Rufe; ein Name ohne Pfad gilt im Startverzeichnis\r\n"
    "LOGFILE    CHAT.LOG\r\n"
    "; Erster Wartetext\r\n"
    "WFS-S      Der_Sysop_wird_gerufen_-_einen_Moment_bitte_...\r\n"
    "; Erster Wartetext: er beginnt zwei Spalten rechts dieser Spalte\r\n"
    "WFS-X      15\r\n"
    "; Erster Wartetext: Zeile\r\n"
    "WFS-Y      17\r\n"
    "; Zweiter Wartetext\r\n"
    "WFS2-S     Eine_Taste_beendet_das_Warten.\r\n"
    "; Zweiter Wartetext: Spalte\r\n"
    "WFS2-X     26\r\n"
    "; Zweiter Wartetext: Zeile\r\n"
    "WFS2-Y     18\r\n"
    "; Spalte des Kreisels, der sich beim Warten dreht\r\n"
    "ROTATE-X   20\r\n"
    "; Zeile des Kreisels\r\n"
    "ROTATE-Y   20\r\n"
    "; Spalte des linken Balkenendes -=[\r\n"
    "WAITBARX   23\r\n"
    "; Zeile des Balkens\r\n"
    "WAITBARY   20\r\n"
    "; Dauer des Wartens: Zahl der Balkenfelder, etwa eine Sekunde je Feld\r\n"
    "SECWAIT    2\r\n";

// Small screens, each with a colour, a cursor position and code page 437 glyphs.
constexpr std::pair<std::string_view, std::string_view> kScreens[] = {
    {"CHAT.ANS", "\x1b[2J\x1b[1;1H\x1b[0;1;36;40m\xc9\xcd ToVAK \xcd\xbb\x1b[12;1H\xc4\xc4\xc4\x1b[0m"},
    {"TOVAK.ANS", "\x1b[2J\x1b[2;5H\x1b[0;1;33;44mSysop rufen \x81\x84\x94\x1b[0m"},
    {"notavail.ans", "\x1b[2J\x1b[10;10H\x1b[0;37;41mNicht da \xb0\xb1\xb2\x1b[0m"},
    {"notime.ans", "\x1b[2J\x1b[10;10H\x1b[0;37;41mKeine Chatzeit\x1b[0m"},
};

std::string Masked(std::string text, const Board& board) {
  for (const std::string& directory : {board.DoorDir(), board.RaDir()}) {
    for (std::size_t at = text.find(directory); at != std::string::npos; at = text.find(directory, at)) {
      text.replace(at, directory.size(), "<DIR>");
    }
  }
  return text;
}

std::string MaskedLog(const std::string& log) {
  return std::regex_replace(log, std::regex("> \\d{1,2}:\\d{1,2}:\\d{1,2} "), "> T ");
}

std::string ReadRecording(const std::string& name) {
  std::ifstream in(std::string(DOOR_SOURCE_DIR) + "/tests/e2e/same_bytes/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  Line line;
  std::function<void(Session&)> call;  // what caller and sysop do; the door ends after it
};

void TypeReason(Session& session, std::string_view reason) {
  ASSERT_TRUE(session.WaitCaller("Sysop rufen")) << session.Dump();
  session.Remote().Send(reason);
}

void DirectChat(Session& session) {
  ASSERT_TRUE(session.WaitChat()) << session.Dump();
  session.Remote().Send("Hallo \x84\x94\x81\r");
  ASSERT_TRUE(session.WaitFor([&] { return session.Sysop().Text(3, 14, 5) == "Hallo"; })) << session.Dump();
  session.Door().Type("Moin\r");
  ASSERT_TRUE(session.WaitFor([&] { return session.CallerScreen().Text(3, 3, 4) == "Moin"; })) << session.Dump();
  session.Door().Type("\x1b");
}

void NoAnswer(Session& session) {
  TypeReason(session, "Frage zum Upload\r");
  ASSERT_TRUE(session.WaitCaller("Nicht da")) << session.Dump();
  session.Remote().Send(" ");
}

TEST(SameBytes, AWorkingSetUpSendsAndWritesTheRecordedBytes) {
  const Case cases[] = {
      {"direct-raw", {"-s"}, Line::Raw, DirectChat},
      {"direct-telnet-utf8", {"-s"}, Line::TelnetUtf8, DirectChat},
      {"no-answer-telnet", {}, Line::Telnet, NoAnswer},
      {"too-short-raw", {}, Line::Raw, [](Session& session) { TypeReason(session, "ab\r"); }},
      {"reason-left-raw", {}, Line::Raw, [](Session& session) { TypeReason(session, "abc\x1b"); }},
  };
  const char* record = std::getenv("DOOR_SAME_BYTES_RECORD");
  // Each call also with the line's output handed on at every status question, as
  // before the door gathered it until it waits: only the writes' grouping differs.
  for (const bool gathered : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (gathered ? "" : ", ungathered"));
      if (record != nullptr && !gathered) continue;
      Board board;
      board.WriteDoorFile("TOVAK.CFG", kConfig);
      for (const auto& [name, bytes] : kScreens) board.WriteDoorFile(name, bytes);
      std::vector<std::string> env;
      if (!gathered) env.push_back("DOOR_LINE_UNGATHERED=1");
      Session session(board, "chatdoor", c.args, c.line, env);
      c.call(session);
      if (::testing::Test::HasFatalFailure()) return;
      EXPECT_EQ(session.End(), 0) << session.Dump();
      const std::pair<std::string, std::string> results[] = {
          {"line", session.Remote().Wire()},
          {"sysop", Masked(session.Door().Output(), board)},
          {"drop", ByteChanges(board.DropFileWritten(), board.DropFile())},
          {"log", board.DoorFileExists("CHAT.LOG") ? MaskedLog(board.ReadDoorFile("CHAT.LOG")) : "none"},
      };
      for (const auto& [what, bytes] : results) {
        const std::string name = std::string(c.name) + "." + what;
        if (record != nullptr) {
          std::ofstream(std::string(record) + "/" + name, std::ios::binary) << bytes;
          continue;
        }
        const std::string want = ReadRecording(name);
        EXPECT_EQ(fixture::Printable(bytes), fixture::Printable(want)) << name;
      }
    }
  }
}

}  // namespace
}  // namespace e2e
