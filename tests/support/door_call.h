#pragma once
// The door started as a BBS starts it for a remote call: the caller's connection, one end
// of a socket pair, handed over as a descriptor, and the headless console. The test is the
// caller on the other end.

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "tests/support/caller.h"
#include "tests/support/run_program.h"

namespace polldor::test {

struct DoorCall {
  std::unique_ptr<SpawnedProgram> door;
  std::unique_ptr<Caller> caller;
};

// Starts polldor with `options` (their args name the hand-over, /H3 for descriptor 3); the
// door's end of the pair becomes each descriptor of `as` in the door. Both parts are empty
// when no socket pair could be made.
inline DoorCall StartDoorCall(RunOptions options, const std::vector<int>& as = {3}) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return {};
  for (int fd : as)
    options.passFds.emplace_back(sv[1], fd);
  DoorCall call;
  call.door = std::make_unique<SpawnedProgram>(PolldorBinary(), options);
  ::close(sv[1]);
  call.caller = std::make_unique<Caller>(sv[0]);
  return call;
}

}  // namespace polldor::test
