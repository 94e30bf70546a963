#pragma once
// Every keyword of TOVAK.CFG: its name, what its value is, and whether the door needs
// it or takes it as optional (an optional one is off when missing). The configuration
// checker goes through this table; the door's tests hold it to the keywords the door
// reads. Constants only.

// Words: a text, whose blanks are written as _.
// Minutes: a length of time, 0 (off) to 1440.
enum class KeywordKind { Column, Row, Foreground, Background, Com, Baud, Number, Minutes, Words, File, Directory };

// One keyword of TOVAK.CFG: its name, what its value is, and whether the door runs
// without it.
struct KeywordEntry {
  const char* name;
  KeywordKind kind;
  bool optional;
};

// Every keyword the door reads.
inline constexpr KeywordEntry kKeywordTable[] = {
    {"COM", KeywordKind::Com, false},
    {"BAUD", KeywordKind::Baud, false},
    {"SOUND", KeywordKind::Number, false},
    {"SYSWIN-X1", KeywordKind::Column, false},
    {"SYSWIN-X2", KeywordKind::Column, false},
    {"SYSWIN-Y1", KeywordKind::Row, false},
    {"SYSWIN-Y2", KeywordKind::Row, false},
    {"STXTFGCOL", KeywordKind::Foreground, false},
    {"STXTBGCOL", KeywordKind::Background, false},
    {"USRWIN-X1", KeywordKind::Column, false},
    {"USRWIN-X2", KeywordKind::Column, false},
    {"USRWIN-Y1", KeywordKind::Row, false},
    {"USRWIN-Y2", KeywordKind::Row, false},
    {"UTXTFGCOL", KeywordKind::Foreground, false},
    {"UTXTBGCOL", KeywordKind::Background, false},
    {"SYSNAME", KeywordKind::Words, false},
    {"SYSNAME-X", KeywordKind::Column, false},
    {"SYSNAME-Y", KeywordKind::Row, false},
    {"USRNAME-X", KeywordKind::Column, false},
    {"USRNAME-Y", KeywordKind::Row, false},
    {"USRHAND-X", KeywordKind::Column, false},
    {"USRHAND-Y", KeywordKind::Row, false},
    {"REASON-X", KeywordKind::Column, false},
    {"REASON-Y", KeywordKind::Row, false},
    {"LAENGE", KeywordKind::Number, false},
    {"MLAENGE", KeywordKind::Number, false},
    {"ML-TEXT", KeywordKind::Words, false},
    {"ML-X", KeywordKind::Column, false},
    {"ML-Y", KeywordKind::Row, false},
    {"LOGFILE", KeywordKind::File, false},
    {"WFS-S", KeywordKind::Words, false},
    {"WFS-X", KeywordKind::Column, false},
    {"WFS-Y", KeywordKind::Row, false},
    {"WFS2-S", KeywordKind::Words, false},
    {"WFS2-X", KeywordKind::Column, false},
    {"WFS2-Y", KeywordKind::Row, false},
    {"ROTATE-X", KeywordKind::Column, false},
    {"ROTATE-Y", KeywordKind::Row, false},
    {"WAITBARX", KeywordKind::Column, false},
    {"WAITBARY", KeywordKind::Row, false},
    {"SECWAIT", KeywordKind::Number, false},
    {"PAGELOG", KeywordKind::File, true},
    {"TRANSCRIPT", KeywordKind::Directory, true},
    {"NEXTCHAT-X", KeywordKind::Column, true},
    {"NEXTCHAT-Y", KeywordKind::Row, true},
    {"IDLEMIN", KeywordKind::Minutes, true},
    {"REPAGEMIN", KeywordKind::Minutes, true},
};
