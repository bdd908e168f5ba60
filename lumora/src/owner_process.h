#pragma once

// The process an object belongs to. A forked child inherits the parent's
// objects, open file descriptions and file lock; an object that holds
// engine state (or a result of it) must not be used, changed or released
// there, so every entry point asks first whether it runs in its owner.

#include <sys/types.h>
#include <unistd.h>

namespace lumora {

class OwnerProcess {
 public:
  OwnerProcess() noexcept : pid_(::getpid()) {}

  // True in the process that made the object, false in a forked child.
  bool is_current() const noexcept { return ::getpid() == pid_; }
  pid_t pid() const noexcept { return pid_; }

 private:
  pid_t pid_;
};

}  // namespace lumora
