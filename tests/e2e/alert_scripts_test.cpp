// The sample alert programs (sample/alerts/) as sysopcon starts them at a page, each
// against a local stub that records what it was sent: ntfy's JSON publish with the
// console's URL as the click, the Telegram bot API's sendMessage with a button to it
// (the token never on a command line), and a mail through sendmail. Events that are
// not asked for send nothing. Hostile names and reasons under dash and bash:
// alert_scripts_hostile_test.py.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/pty_process.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of base64 `text`; line ends and padding are skipped.
std::string Base64Decoded(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = alphabet.find(c);
    if (value == std::string::npos) continue;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

std::string Script(const std::string& name) { return std::string(DOOR_SOURCE_DIR) + "/sample/alerts/" + name; }

// The stub HTTP server in a child, its port once it listens.
class Stub {
 public:
  explicit Stub(const std::string& dir) : log_(dir + "/requests") {
    const std::string portFile = dir + "/port";
    const std::string stub = std::string(DOOR_SOURCE_DIR) + "/tests/e2e/http_stub.py";
    pid_ = fork();
    if (pid_ == 0) {
      execlp("python3", "python3", stub.c_str(), log_.c_str(), portFile.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(portFile); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    port_ = ReadAll(portFile);
  }
  ~Stub() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::string Url() const { return "http://127.0.0.1:" + port_; }
  std::string Requests() const { return ReadAll(log_); }

 private:
  std::string log_;
  std::string port_;
  pid_t pid_ = -1;
};

// Runs `script` with sysopcon's six arguments for `event` and `env` added.
int RunAlert(const std::string& script, const std::string& event, const std::vector<std::string>& env) {
  std::string command = "env";
  for (const std::string& setting : env) command += " '" + setting + "'";
  command += " SYSOPCON_URL='https://board.example:8443/?door=3' '" + script + "' '" + event +
             "' 3 'Erika Muster' 'Frage zum Upload' 4242 bbs </dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AlertScripts, NtfyPublishesThePageWithTheConsoleAsItsClick) {
  ScratchDir dir;
  Stub stub(dir.Path());
  dir.Write("token", "tk_geheim\n");
  const std::vector<std::string> env = {"NTFY_URL=" + stub.Url() + "/sysop", "NTFY_TOKEN_FILE=" + dir.Path() + "/token"};
  ASSERT_EQ(RunAlert(Script("alert-ntfy.sh"), "page", env), 0);
  const std::string got = stub.Requests();
  EXPECT_NE(got.find("\"method\": \"POST\", \"path\": \"/\""), std::string::npos) << got;
  EXPECT_NE(got.find("\\\"topic\\\":\\\"sysop\\\""), std::string::npos) << got;
  EXPECT_NE(got.find("\\\"click\\\":\\\"https://board.example:8443/?door=3\\\""), std::string::npos) << got;
  EXPECT_NE(got.find("\\\"title\\\":\\\"Knoten 3: Erika Muster ruft\\\""), std::string::npos) << got;
  EXPECT_NE(got.find("\"authorization\": \"Bearer tk_geheim\""), std::string::npos) << got;
  EXPECT_NE(got.find("\\\"message\\\":\\\"Frage zum Upload\\\""), std::string::npos) << got;
  // An outcome is not asked for by default.
  ASSERT_EQ(RunAlert(Script("alert-ntfy.sh"), "answered", env), 0);
  EXPECT_EQ(stub.Requests(), got);
}

TEST(AlertScripts, TelegramSendsTheMessageWithAButtonToTheConsole) {
  ScratchDir dir;
  Stub stub(dir.Path());
  dir.Write("token", "123:ABC\n");
  ASSERT_EQ(RunAlert(Script("alert-telegram.sh"), "page",
                     {"TELEGRAM_API=" + stub.Url(), "TELEGRAM_TOKEN_FILE=" + dir.Path() + "/token",
                      "TELEGRAM_CHAT_ID=-1001"}),
            0);
  const std::string got = stub.Requests();
  EXPECT_NE(got.find("\"path\": \"/bot123:ABC/sendMessage\""), std::string::npos) << got;
  EXPECT_NE(got.find("\\\"chat_id\\\":\\\"-1001\\\""), std::string::npos) << got;
  EXPECT_NE(got.find("Knoten 3: Erika Muster ruft - Frage zum Upload"), std::string::npos) << got;
  EXPECT_NE(got.find("\\\"url\\\":\\\"https://board.example:8443/?door=3\\\""), std::string::npos) << got;
  EXPECT_NE(got.find("\"content-type\": \"application/json\""), std::string::npos) << got;
}

TEST(AlertScripts, MailGoesToSendmailWithTheLink) {
  ScratchDir dir;
  const std::string mail = dir.Path() + "/mail";
  dir.Write("sendmail", "#!/bin/sh\necho \"$*\" > " + mail + ".args\ncat > " + mail + "\n");
  std::filesystem::permissions(dir.Path() + "/sendmail", std::filesystem::perms::owner_all);
  ASSERT_EQ(RunAlert(Script("alert-mail.sh"), "page",
                     {"SENDMAIL=" + dir.Path() + "/sendmail", "ALERT_MAIL_TO=sysop@board.example"}),
            0);
  const std::string got = ReadAll(mail);
  EXPECT_EQ(ReadAll(mail + ".args"), "-t -i\n");
  EXPECT_NE(got.find("To: sysop@board.example\n"), std::string::npos) << got;
  // "Knoten 3: Erika Muster ruft den Sysop" as RFC 2047 words, the text in base64.
  EXPECT_NE(got.find("Subject: =?UTF-8?B?S25vdGVuIDM6IEVyaWthIE11c3RlciBydWZ0IGRlbiBTeXNvcA==?=\n"), std::string::npos)
      << got;
  const std::string text = Base64Decoded(got.substr(got.find("\n\n") + 2));
  EXPECT_NE(text.find("Grund:    Frage zum Upload\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Antworten: https://board.example:8443/?door=3\n"), std::string::npos) << text;
}

}  // namespace
