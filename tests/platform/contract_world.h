#pragma once
// The world that the seam's contract cases arrange and inspect, written once for each
// implementation: the fake's in-memory disk and scripted line (contract_world_fake.cpp)
// and a scratch directory and a socket pair on the real system (posix_contract_world.cpp).

#include <string>
#include <string_view>

namespace world {

// An empty directory for the files, no line driver, no local keyboard. Called before
// every case.
void Fresh();
// The directory the cases' names stand in.
std::string Root();
// A file `name` below Root() holding `bytes`; `readOnly` takes every write bit away.
void PutFile(std::string_view name, std::string_view bytes, bool readOnly = false);
void MakeDir(std::string_view name);
// A directory `name` below Root() that every user may write, without the sticky bit.
void MakeOpenDir(std::string_view name);
// A FIFO `name` below Root() that nobody writes.
void PutFifo(std::string_view name);
// A symbolic link `name` below Root() to `target`, as written (from the link's place).
void PutLink(std::string_view name, std::string_view target);
// Every directory ("Name/"), FIFO ("Name|"), symbolic link ("Name@target") and file
// ("Name=bytes") below Root(), sorted, one blank between them.
std::string Listing();

// A line driver on port 0 whose caller is there, and that function 04h has brought up.
void LineLive();
// The same with `options` as a setting's after the driver (",lean", ",margins",
// ",lrmargins").
void LineLiveWith(std::string_view options);
// The caller of the live line hangs up.
void HangUp();
// Bytes the caller of the live line types; the driver has them when this returns.
void CallerTypes(std::string_view bytes);
// What the caller has received so far.
std::string CallerReceived();

}  // namespace world
