#pragma once
// A new pseudo-terminal for a test: the master is the far side (a modem, a caller), the
// slave a terminal the code under test opens by name.

#include <fcntl.h>
#include <linux/limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace polldor::test {

// The master's descriptor with the slave's name in `slave_name`, or -1.
inline int OpenPtyMaster(std::string& slave_name) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  char name[PATH_MAX];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    ::close(master);
    return -1;
  }
  slave_name = name;
  return master;
}

}  // namespace polldor::test
