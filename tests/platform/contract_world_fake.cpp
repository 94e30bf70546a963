// The contract cases' world on the fake platform: the in-memory disk below "/w" and the
// scripted FOSSIL driver.

#include <algorithm>
#include <set>

#include "platform/fake/fake.h"
#include "tests/platform/contract_world.h"

namespace world {
namespace {

// Kept beside the fake's disk because fake::FileNames() gives FIFOs and plain files alike;
// Listing() tells them apart by this set.
struct State {
  std::set<std::string> fifos;  // as put, below Root()
};
State state;

}  // namespace

void Fresh() {
  // Cleared along with the disk: a FIFO name left from an earlier case would make a plain file of
  // the same name list as "name|".
  state = State{};
  fake::Reset();
  fake::RemoveKeyboard();
  fake::MakeDir(Root());
}

std::string Root() { return "/w"; }

void PutFile(std::string_view name, std::string_view bytes, bool readOnly) {
  fake::PutFile(Root() + "/" + std::string(name), bytes, readOnly);
}

void MakeDir(std::string_view name) { fake::MakeDir(Root() + "/" + std::string(name)); }

void MakeOpenDir(std::string_view name) { fake::MakeOpenDir(Root() + "/" + std::string(name)); }

void PutLink(std::string_view name, std::string_view target) {
  fake::PutLink(Root() + "/" + std::string(name), target);
}

void PutFifo(std::string_view name) {
  fake::PutFifo(Root() + "/" + std::string(name));
  // Stored without the "/w/" prefix, since Listing() looks names up after cutting it off.
  state.fifos.emplace(name);
}

std::string Listing() {
  const std::string prefix = Root() + "/";
  std::vector<std::string> entries;
  for (const std::string& dir : fake::DirNames()) {
    // rfind from position 0 tests only the start. The prefix ends in a slash, so "/w" itself is
    // left out, while "/w/a/b" becomes "a/b/".
    if (dir.rfind(prefix, 0) == 0) entries.push_back(dir.substr(prefix.size()) + "/");
  }
  for (const std::string& file : fake::FileNames()) {
    if (file.rfind(prefix, 0) != 0) continue;
    const std::string name = file.substr(prefix.size());
    entries.push_back(state.fifos.count(name) != 0 ? name + "|" : name + "=" + fake::FileBytes(file));
  }
  for (const auto& [link, target] : fake::Links()) {
    if (link.rfind(prefix, 0) == 0) entries.push_back(link.substr(prefix.size()) + "@" + target);
  }
  // Sorts by whole entry, marks included, so the three kinds mix: "b/" and "a=1" come out as "a=1
  // b/".
  std::sort(entries.begin(), entries.end());
  std::string listing;
  for (const std::string& entry : entries) listing += (listing.empty() ? "" : " ") + entry;
  return listing;
}

void LineLive() { LineLiveWith(""); }

void LineLiveWith(std::string_view options) {
  // Each flag needs the whole text to match, so at most one is set; a combination such as
  // ",lean,margins" sets none.
  fake::LoadFossil({.lean = options == ",lean", .margins = options == ",margins", .sideMargins = options == ",lrmargins"});
  Registers regs;
  regs.SetAh(0x04);
  Intr(kIntFossil, regs);
}

// Stamped with the fake clock's present time, so the drop is not scheduled for later.
void HangUp() { fake::DropCarrierAt(fake::NowMs()); }

void CallerTypes(std::string_view bytes) { fake::QueueLine(bytes, fake::NowMs()); }

std::string CallerReceived() { return fake::LineBytes(); }

}  // namespace world
