#include "platform/share_modes.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/fd_io.h"
#include "platform/posix_util.h"

namespace kdx::platform {
namespace {

enum ShareByte : off_t {
  kReading = 0,
  kWriting = 1,
  kDenyingRead = 2,
  kDenyingWrite = 3,
  kGate = 4
};

// The bytes one open holds, and for each the byte of others that it cannot coexist with.
struct Claim {
  ShareByte mine;
  ShareByte conflicting;
};

int ShareLock(int fd, int command, short type, ShareByte byte, struct flock* found = nullptr) {
  return OfdLock(fd, command, type, kShareModeBase + byte, 1, found);
}

// 0 when no other descriptor holds `byte`, EAGAIN when one does, else the fcntl error.
int TestOthers(int fd, ShareByte byte) {
  struct flock found {};
  int error = ShareLock(fd, F_OFD_GETLK, F_WRLCK, byte, &found);
  if (error != 0) return error;
  return found.l_type == F_UNLCK ? 0 : EAGAIN;
}

class ClaimSet {
 public:
  ClaimSet(Access access, Share share) {
    if (access != Access::kWrite) Add({kReading, kDenyingRead});
    if (access != Access::kRead) Add({kWriting, kDenyingWrite});
    if (share == Share::kNone || share == Share::kWrite) Add({kDenyingRead, kReading});
    if (share == Share::kNone || share == Share::kRead) Add({kDenyingWrite, kWriting});
  }

  int TakeMine(int fd) const {
    for (int i = 0; i < count_; ++i) {
      if (int error = ShareLock(fd, F_OFD_SETLK, F_RDLCK, claims_[i].mine); error != 0)
        return error;
    }
    return 0;
  }

  int CheckOthers(int fd) const {
    for (int i = 0; i < count_; ++i) {
      if (int error = TestOthers(fd, claims_[i].conflicting); error != 0) return error;
    }
    return 0;
  }

 private:
  void Add(Claim claim) { claims_[count_++] = claim; }

  Claim claims_[4] = {};
  int count_ = 0;
};

// Holds the gate for one check-and-claim; released on every way out.
class GateHold {
 public:
  GateHold(int fd, short type) : fd_(fd), error_(ShareLock(fd, F_OFD_SETLKW, type, kGate)) {}
  ~GateHold() {
    if (error_ == 0) (void)ShareLock(fd_, F_OFD_SETLK, F_UNLCK, kGate);
  }
  int error() const { return error_; }

 private:
  int fd_;
  int error_;
};

}  // namespace

WinError ClaimShareMode(int fd, bool fd_writable, Access access, Share share) {
  const ClaimSet claims(access, share);
  int error;
  if (fd_writable) {
    GateHold gate(fd, F_WRLCK);
    error = gate.error();
    if (error == 0) error = claims.CheckOthers(fd);
    if (error == 0) error = claims.TakeMine(fd);
  } else {
    error = claims.TakeMine(fd);
    if (error == 0) {
      GateHold gate(fd, F_RDLCK);
      error = gate.error();
      if (error == 0) error = claims.CheckOthers(fd);
    }
  }
  if (error == 0) return kErrNone;
  // A refused open leaves nothing claimed, even while its descriptor stays open.
  (void)OfdLock(fd, F_OFD_SETLK, F_UNLCK, kShareModeBase, kGate + 1);
  return error == EAGAIN || error == EACCES ? kErrSharingViolation : WinErrorFromLockErrno(error);
}

}  // namespace kdx::platform
