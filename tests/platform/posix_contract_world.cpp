// The contract cases' world on the real system: a scratch directory for the files and
// a socket pair for the line, the test playing the caller at the far end.

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/posix/files/files.h"
#include "tests/platform/contract_world.h"
#include "tests/platform/line_peer.h"
#include "tests/support/pty_process.h"

namespace world {
namespace {

// Keeps one scratch directory and one caller's socket for the whole process, so Fresh has to run
// before anything that touches a file. Files are put straight into that directory and Listing
// reads them back as one string. On the line, the driver holds one end of a socket pair and the
// caller the other; bytes pass only when a call here makes the driver take input or flush.
struct State {
  std::unique_ptr<ScratchDir> dir;
  int caller = -1;
};
State state;

// The -1 marks no caller, so a second call closes nothing.
void CloseCaller() {
  if (state.caller >= 0) close(state.caller);
  state.caller = -1;
}

}  // namespace

void Fresh() {
  LineDriverUnload();
  unsetenv("FOSSIL");
  CloseCaller();
  ResetFiles();
  // The new directory is made before the old one is destroyed.
  state.dir = std::make_unique<ScratchDir>();
}

std::string Root() { return state.dir->Path(); }

void PutFile(std::string_view name, std::string_view bytes, bool readOnly) {
  state.dir->Write(name, bytes);
  // The mode comes after the write, which 0444 could otherwise refuse.
  if (readOnly) chmod((Root() + "/" + std::string(name)).c_str(), 0444);
}

void MakeDir(std::string_view name) { state.dir->MakeDir(name); }

void MakeOpenDir(std::string_view name) {
  state.dir->MakeDir(name);
  // Unlike a mode given at creation, chmod's is not cut by the umask.
  ASSERT_EQ(chmod((Root() + "/" + std::string(name)).c_str(), 0777), 0);
}

void PutLink(std::string_view name, std::string_view target) {
  ASSERT_EQ(symlink(std::string(target).c_str(), (Root() + "/" + std::string(name)).c_str()), 0);
}

void PutFifo(std::string_view name) { ASSERT_EQ(mkfifo((Root() + "/" + std::string(name)).c_str(), 0644), 0); }

std::string Listing() {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Root())) {
    const std::string name = entry.path().lexically_relative(Root()).string();
    // Links go first, since is_directory and is_fifo follow them; a FIFO must not reach Read,
    // where opening it could block.
    if (entry.is_symlink()) {
      entries.push_back(name + "@" + std::filesystem::read_symlink(entry.path()).string());
    } else if (entry.is_directory()) {
      entries.push_back(name + "/");
    } else if (entry.is_fifo()) {
      entries.push_back(name + "|");
    } else {
      entries.push_back(name + "=" + state.dir->Read(name));
    }
  }
  // Directory order is unspecified; sorted, a tree reads like "a=hi d/ l@a p|".
  std::sort(entries.begin(), entries.end());
  std::string listing;
  for (const std::string& entry : entries) listing += (listing.empty() ? "" : " ") + entry;
  return listing;
}

void LineLive() { LineLiveWith(""); }

void LineLiveWith(std::string_view options) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  state.caller = pair[0];
  // With descriptor 7 and options ",keys" the setting is "raw:7,keys".
  line_test::LoadLine("raw:" + std::to_string(pair[1]) + std::string(options));
  line_test::Fossil(0x04);
}

// The driver takes in what the line has, as the event loop does when it is readable.
void HangUp() {
  CloseCaller();
  line_test::TakeLineInput();
}

void CallerTypes(std::string_view bytes) {
  line_test::Put(state.caller, bytes);
  line_test::TakeLineInput();
}

std::string CallerReceived() {
  LineDriverFlush();
  std::string got;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(state.caller, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) got.append(buffer, static_cast<size_t>(n));
  return got;
}

}  // namespace world
