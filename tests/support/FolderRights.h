// Tests that need a folder the process cannot write, also when they run as root.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

// Root's right to read and write any folder goes for this process (a forked child), as for a
// user who is not root, so that a folder's mode holds for it.
inline void DropFolderOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2] = {};
  if (syscall(SYS_capget, &header, caps) != 0) return;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    caps[cap / 32].effective &= ~(1u << (cap % 32));
    caps[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  syscall(SYS_capset, &header, caps);
}

}  // namespace testsupport
