// The web front's rig: the passphrase, curl. No state.

#include "tests/e2e/sysopcon_web_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "tests/support/pty_process.h"

namespace e2e {
namespace {

// Runs the built sysopcon and curl through the shell, with popen. Both command lines pass their
// variable parts through one quoting helper. SetPassphrase has to come first, since its file is
// what a test then hands to the console; Curl leaves headers and body in two files of the test's
// directory and reads them back into a reply, which HasHeader and SessionCookie then search.
std::string Quoted(const std::string& arg) {
  std::string out = "'";
  for (const char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Both sides are lowered and the whole header block is searched, so part of a line is enough:
// "HttpOnly" matches inside a Set-Cookie line.
bool WebReply::HasHeader(std::string_view line) const {
  std::string lower(headers), want(line);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(want) != std::string::npos;
}

void SetPassphrase(const std::string& file, std::string_view passphrase) {
  FILE* tool = popen((Quoted(BuiltProgram("sysopcon")) + " --set-passphrase " + Quoted(file) + " >/dev/null").c_str(), "w");
  if (tool == nullptr) throw std::runtime_error("sysopcon --set-passphrase did not start");
  // The passphrase goes through the pipe, so it never stands in the command line.
  std::fprintf(tool, "%s\n", std::string(passphrase).c_str());
  if (pclose(tool) != 0) throw std::runtime_error("sysopcon --set-passphrase failed");
}

WebReply Curl(const std::string& dir, const std::vector<std::string>& args) {
  std::string command = "curl -s --max-time 5 -o " + Quoted(dir + "/curl-body") + " -D " + Quoted(dir + "/curl-headers") +
                        " -w '%{http_code}'";
  for (const std::string& arg : args) command += " " + Quoted(arg);
  // Without this a request that gets no answer would return the previous call's headers and body.
  unlink((dir + "/curl-headers").c_str());
  unlink((dir + "/curl-body").c_str());
  FILE* run = popen(command.c_str(), "r");
  if (run == nullptr) throw std::runtime_error("curl did not start");
  char code[16] = {};
  // One byte stays zero as the terminator for atoi; with no connection curl prints 000, which
  // gives status 0.
  const std::size_t got = std::fread(code, 1, sizeof code - 1, run);
  pclose(run);
  WebReply reply;
  reply.status = got > 0 ? std::atoi(code) : 0;
  reply.headers = Slurp(dir + "/curl-headers");
  reply.body = Slurp(dir + "/curl-body");
  return reply;
}

std::string SessionCookie(const WebReply& reply) {
  const std::size_t at = reply.headers.find("Set-Cookie: sysopcon=");
  if (at == std::string::npos) return std::string();
  // 12 is the length of "Set-Cookie: ", so the result begins with the cookie's own name and can be
  // sent back as it is.
  const std::size_t start = at + 12;
  const std::size_t end = reply.headers.find(';', start);
  const std::string cookie = reply.headers.substr(start, end - start);
  // A cookie set to an empty value counts as none.
  return cookie == "sysopcon=" ? std::string() : cookie;
}

}  // namespace e2e
