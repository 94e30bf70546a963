#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "platform/dos_name.h"
#include "platform/fake/fake.h"
#include "platform/fake/fake_disk.h"

namespace {

struct Node {
  std::string bytes;
  bool readOnly = false;
  bool device = false;  // a FIFO: it opens, but a read would wait for ever
};

struct Handle {
  std::shared_ptr<Node> node;  // null: the handle is free
  long position = 0;
  bool canWrite = false;
  bool append = false;  // every write goes to the end (DosOpenToAppend)
};

constexpr int kFirstHandle = 5;  // 0-4 are DOS's standard devices
constexpr int kHandleCount = 15;

struct State {
  std::map<std::string, std::shared_ptr<Node>> files;  // by the name as created
  std::set<std::string> dirs{"/"};
  std::map<std::string, std::string> links;  // symbolic links by name: the target as written
  std::set<std::string> foreignLinks;        // those of another user than the program's
                                             // or their directory owner
  std::set<std::string> openDirs;            // writable by everybody, without the sticky bit
  Handle handles[kHandleCount];
  long capacity = -1;  // -1: no limit
  int calls = 0;
  int failAt = 0;  // 0: no call fails
  int hookAt = 0;   // the call before which `hook` runs (another program's doing)
  std::function<void()> hook;
  int failError = 0;
  bool failFromThenOn = false;
};
State state;

// ---- names

// "/" joined components; a bare name counts from "/". Empty and "." components go.
std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts, size_t count) {
  if (count == 0) return "/";
  std::string path;
  for (size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path;
}

std::string Normal(std::string_view path) {
  auto parts = Components(path);
  return Join(parts, parts.size());
}

const std::string& NameOf(const std::string& name) { return name; }
template <typename V>
const std::string& NameOf(const std::pair<const std::string, V>& entry) {
  return entry.first;
}

// The name in `names` that `path` stands for, as DOS takes it; empty when none. Whole
// paths are compared: a directory's spelling is one, so each component is matched too.
template <typename Names>
std::string Match(const Names& names, const std::string& path) {
  std::string chosen;
  for (const auto& entry : names) DosNameChoose(NameOf(entry), path, chosen);
  return chosen;
}

struct Resolved {
  int error = kDosOk;     // 3 when the directory is missing
  std::string dir;        // the directory as the disk spells it
  std::string file;       // the existing file's name, empty when none
  bool isDir = false;     // the path names a directory
  std::string newName;    // the name a new file gets
  std::string link;       // the symbolic link that the path's last component names
  bool viaForeignLink = false;  // a foreign link on the way was followed
};

constexpr int kMaxLinksFollowed = 40;  // as many in a row as the kernel follows

Resolved Resolve(std::string_view path, int depth = 0) {
  Resolved r;
  auto parts = Components(path);
  if (parts.empty()) {
    r.dir = "/";
    r.isDir = true;
    return r;
  }
  r.dir = Match(state.dirs, Join(parts, parts.size() - 1));
  if (r.dir.empty()) {
    r.error = kDosPathNotFound;
    return r;
  }
  r.newName = (r.dir == "/" ? "" : r.dir) + "/" + parts.back();
  r.file = Match(state.files, r.newName);
  r.isDir = r.file.empty() && !Match(state.dirs, r.newName).empty();
  if (!r.file.empty() || r.isDir) return r;
  // A symbolic link at the last component leads to its target, as the kernel follows
  // it: a target that is missing, its directory too, is a missing file.
  const std::string link = Match(state.links, r.newName);
  if (link.empty()) return r;
  if (depth == kMaxLinksFollowed) {
    r.error = kDosPathNotFound;
    r.link = link;
    return r;
  }
  const std::string& target = state.links[link];
  Resolved followed = Resolve(target.front() == '/' ? target : r.dir + "/" + target, depth + 1);
  if (followed.error == kDosPathNotFound && followed.link.empty()) followed.error = kDosFileNotFound;
  followed.link = link;
  followed.viaForeignLink = followed.viaForeignLink || state.foreignLinks.count(link) != 0;
  return followed;
}

void AddDirWithParents(std::string_view path) {
  auto parts = Components(path);
  for (size_t i = 0; i <= parts.size(); ++i) state.dirs.insert(Join(parts, i));
}

// ---- calls

// Counts the call; true when the script makes it fail.
bool Fails() {
  ++state.calls;
  if (state.calls == state.hookAt && state.hook) {
    const std::function<void()> hook = std::move(state.hook);
    state.hook = nullptr;
    hook();
  }
  if (state.failAt == 0) return false;
  return state.calls == state.failAt || (state.failFromThenOn && state.calls > state.failAt);
}

Handle* Lookup(DosFile file) {
  const int index = file.handle - kFirstHandle;
  if (index < 0 || index >= kHandleCount || !state.handles[index].node) return nullptr;
  return &state.handles[index];
}

int OpenHandle(std::shared_ptr<Node> node, bool canWrite, DosFile& file) {
  for (int i = 0; i < kHandleCount; ++i) {
    if (state.handles[i].node) continue;
    state.handles[i] = Handle{std::move(node), 0, canWrite};
    file.handle = kFirstHandle + i;
    return kDosOk;
  }
  return kDosTooManyFiles;
}

long UsedBytes() {
  long used = 0;
  for (const auto& [name, node] : state.files) used += static_cast<long>(node->bytes.size());
  return used;
}

// True when a write into the directory of `r` is refused: anybody may swap its names.
bool OpenDir(const Resolved& r) { return state.openDirs.count(r.dir) != 0; }

int OpenExisting(std::string_view path, bool forWriting, bool ownLinksOnly, DosFile& file) {
  if (Fails()) return state.failError;
  Resolved r = Resolve(path);
  if (r.error) return r.error;
  if (ownLinksOnly && (r.viaForeignLink || OpenDir(r))) return kDosAccessDenied;
  if (r.isDir) return kDosAccessDenied;
  if (r.file.empty()) return kDosFileNotFound;
  auto node = state.files[r.file];
  if (forWriting && node->readOnly) return kDosAccessDenied;
  return OpenHandle(node, forWriting, file);
}

}  // namespace

// ---------------------------------------------------------------- the seam

int DosOpen(std::string_view path, DosFile& file) { return OpenExisting(path, true, false, file); }
int DosOpenReadOnly(std::string_view path, DosFile& file) { return OpenExisting(path, false, false, file); }
int DosOpenNoForeignLink(std::string_view path, DosFile& file) { return OpenExisting(path, true, true, file); }
int DosOpenToAppend(std::string_view path, DosFile& file) {
  const int error = OpenExisting(path, true, true, file);
  if (error == kDosOk) state.handles[file.handle - kFirstHandle].append = true;
  return error;
}

namespace {

int CreateFile(std::string_view path, DosFile& file) {
  if (Fails()) return state.failError;
  Resolved r = Resolve(path);
  if (r.error) return r.error;
  if (r.viaForeignLink || OpenDir(r)) return kDosAccessDenied;
  if (r.isDir) return kDosAccessDenied;
  if (!r.file.empty()) {
    auto node = state.files[r.file];
    if (node->readOnly) return kDosAccessDenied;
    node->bytes.clear();
    return OpenHandle(node, true, file);
  }
  auto node = std::make_shared<Node>();
  int error = OpenHandle(node, true, file);
  if (error == kDosOk) state.files[r.newName] = node;
  return error;
}

}  // namespace

int DosCreateNew(std::string_view path, DosFile& file) {
  if (Fails()) return state.failError;
  Resolved r = Resolve(path);
  // A link at the name is a name taken, whatever it leads to (another user's: 5).
  if (!r.link.empty()) return r.viaForeignLink ? kDosAccessDenied : kDosFileExists;
  if (r.error) return r.error;
  if (r.isDir || OpenDir(r)) return kDosAccessDenied;
  if (!r.file.empty()) return kDosFileExists;
  auto node = std::make_shared<Node>();
  int error = OpenHandle(node, true, file);
  if (error == kDosOk) state.files[r.newName] = node;
  return error;
}
int DosCreateNoForeignLink(std::string_view path, DosFile& file) { return CreateFile(path, file); }

// As the real disk takes its way through a new file beside the old one, the new bytes
// need room of their own beside the old ones; short of it, the old file stays.
int DosReplaceFile(std::string_view path, const void* bytes, int count) {
  if (Fails()) return state.failError;
  Resolved r = Resolve(path);
  if (r.error) return r.error;
  if (r.isDir || OpenDir(r)) return kDosAccessDenied;
  std::shared_ptr<Node> node = r.file.empty() ? std::make_shared<Node>() : state.files[r.file];
  if (node->readOnly || node->device) return kDosAccessDenied;
  const long size = std::max(count, 0);
  if (state.capacity >= 0 && UsedBytes() + size > state.capacity) return kDosDiskWrite;
  node->bytes.assign(static_cast<const char*>(bytes), static_cast<size_t>(size));
  if (r.file.empty()) state.files[r.newName] = node;
  return kDosOk;
}

int DosRead(DosFile file, void* buffer, int count, int& got) {
  if (Fails()) return state.failError;
  Handle* h = Lookup(file);
  if (!h) return kDosInvalidHandle;
  if (h->node->device) throw fake::ScriptExhausted{"a read from a FIFO that nobody writes"};
  const long size = static_cast<long>(h->node->bytes.size());
  const long n = std::clamp(size - h->position, 0L, static_cast<long>(std::max(count, 0)));
  if (n > 0) h->node->bytes.copy(static_cast<char*>(buffer), static_cast<size_t>(n), static_cast<size_t>(h->position));
  h->position += n;
  got = static_cast<int>(n);
  return kDosOk;
}

int DosWrite(DosFile file, const void* buffer, int count, int& written) {
  if (Fails()) return state.failError;
  Handle* h = Lookup(file);
  if (!h) return kDosInvalidHandle;
  if (!h->canWrite) return kDosAccessDenied;
  std::string& bytes = h->node->bytes;
  if (h->append) h->position = static_cast<long>(bytes.size());
  long n = std::max(count, 0);
  if (state.capacity >= 0) {
    // Only bytes beyond the file's end take new room; a gap before them does too.
    const long room = state.capacity - UsedBytes() + static_cast<long>(bytes.size()) - h->position;
    n = std::clamp(room, 0L, n);
  }
  if (n > 0) {
    const size_t end = static_cast<size_t>(h->position + n);
    if (bytes.size() < end) bytes.resize(end, '\0');
    bytes.replace(static_cast<size_t>(h->position), static_cast<size_t>(n), static_cast<const char*>(buffer),
                  static_cast<size_t>(n));
    h->position += n;
  }
  written = static_cast<int>(n);
  return kDosOk;
}

int DosSeek(DosFile file, long position) {
  if (Fails()) return state.failError;
  Handle* h = Lookup(file);
  if (!h) return kDosInvalidHandle;
  if (position < 0) return kDosAccessDenied;
  h->position = position;
  return kDosOk;
}

int DosFileSize(DosFile file, long& size) {
  if (Fails()) return state.failError;
  Handle* h = Lookup(file);
  if (!h) return kDosInvalidHandle;
  size = static_cast<long>(h->node->bytes.size());
  return kDosOk;
}

int DosTruncate(DosFile file) {
  if (Fails()) return state.failError;
  Handle* h = Lookup(file);
  if (!h) return kDosInvalidHandle;
  if (!h->canWrite) return kDosAccessDenied;
  if (static_cast<long>(h->node->bytes.size()) > h->position) h->node->bytes.resize(static_cast<size_t>(h->position));
  return kDosOk;
}

int DosIsDevice(DosFile file, bool& device) {
  device = false;
  if (Fails()) return state.failError;
  Handle* h = Lookup(file);
  if (!h) return kDosInvalidHandle;
  device = h->node->device;
  return kDosOk;
}

int DosClose(DosFile& file) {
  const bool fails = Fails();
  Handle* h = Lookup(file);
  if (!h) return fails ? state.failError : kDosInvalidHandle;
  *h = Handle{};
  file.handle = -1;
  return fails ? state.failError : kDosOk;
}

int DosAppend(std::string_view path, const void* bytes, int count) {
  if (Fails()) return state.failError;
  Resolved r = Resolve(path);
  if (r.error) return r.error;
  if (r.isDir || OpenDir(r)) return kDosAccessDenied;
  std::shared_ptr<Node> node;
  if (r.file.empty()) {
    node = std::make_shared<Node>();
    state.files[r.newName] = node;
  } else {
    node = state.files[r.file];
    if (node->readOnly) return kDosAccessDenied;
  }
  long n = std::max(count, 0);
  if (state.capacity >= 0) n = std::clamp(state.capacity - UsedBytes(), 0L, n);
  node->bytes.append(static_cast<const char*>(bytes), static_cast<size_t>(n));
  return n == count ? kDosOk : kDosDiskWrite;
}

// ---------------------------------------------------------------- the script

namespace fake {

void ResetDisk() { state = State{}; }

void RemoveFile(std::string_view path) {
  Resolved r = Resolve(path);
  if (!r.link.empty()) {
    state.links.erase(r.link);
  } else if (!r.file.empty()) {
    state.files.erase(r.file);
  }
}

void PutFile(std::string_view path, std::string_view bytes, bool readOnly) {
  auto parts = Components(path);
  AddDirWithParents(Join(parts, parts.empty() ? 0 : parts.size() - 1));
  state.files[Normal(path)] = std::make_shared<Node>(Node{std::string(bytes), readOnly});
}

void PutLink(std::string_view path, std::string_view target, bool foreign) {
  state.links[Normal(path)] = std::string(target);
  if (foreign) state.foreignLinks.insert(Normal(path));
}

std::map<std::string, std::string> Links() { return state.links; }

void PutFifo(std::string_view path) {
  PutFile(path, "");
  state.files[Normal(path)]->device = true;
}

void MakeDir(std::string_view path) { AddDirWithParents(path); }

void MakeOpenDir(std::string_view path) {
  AddDirWithParents(path);
  state.openDirs.insert(Normal(path));
}

bool HasFile(std::string_view path) { return state.files.count(Normal(path)) != 0; }

std::string FileBytes(std::string_view path) {
  auto found = state.files.find(Normal(path));
  return found == state.files.end() ? std::string() : found->second->bytes;
}

std::vector<std::string> FileNames() {
  std::vector<std::string> names;
  for (const auto& [name, node] : state.files) names.push_back(name);
  return names;
}

std::vector<std::string> DirNames() { return {state.dirs.begin(), state.dirs.end()}; }

void FailFileCall(int nth, int dosError, bool fromThenOn) {
  state.failAt = state.calls + nth;
  state.failError = dosError;
  state.failFromThenOn = fromThenOn;
}

int FileCallCount() { return state.calls; }

void BeforeFileCall(int nth, std::function<void()> action) {
  state.hookAt = state.calls + nth;
  state.hook = std::move(action);
}

void SetDiskCapacity(long bytes) { state.capacity = bytes; }

}  // namespace fake
