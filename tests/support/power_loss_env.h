// PowerLossEnv: a FaultEnv that remembers, for every file it saw, the bytes that reached the disk
// for good (at its first open or create, and at each SyncFile), and on CutPower puts every file
// back to them: what a power loss leaves when every write not yet fsynced is dropped.
#ifndef KDX_TESTS_SUPPORT_POWER_LOSS_ENV_H_
#define KDX_TESTS_SUPPORT_POWER_LOSS_ENV_H_

#include <map>
#include <string>

#include "platform/fault_env.h"

namespace kdx::test {

class PowerLossEnv : public platform::FaultEnv {
 public:
  platform::WinError OpenFile(const std::string& path, platform::Access access,
                              platform::Share share, platform::FileHandle* file) override;
  platform::WinError CreateFile(const std::string& path, platform::FileHandle* file) override;
  platform::WinError CreateNewFile(const std::string& path, platform::FileHandle* file) override;
  platform::WinError OpenOwnFile(const std::string& path, platform::Access access,
                                 platform::Share share, platform::FileHandle* file) override;
  platform::WinError CloseFile(platform::FileHandle file) override;
  platform::WinError SyncFile(platform::FileHandle file) override;

  // Every file seen goes back to its durable bytes. Handles stay open.
  void CutPower();

 private:
  // Remembers the file an open or create gave, and what of it is on the disk for good.
  platform::WinError Opened(platform::WinError error, const std::string& path,
                            platform::FileHandle file);
  platform::WinError Created(platform::WinError error, const std::string& path,
                             platform::FileHandle file);

  std::map<platform::FileHandle, std::string> paths_;
  std::map<std::string, std::string> durable_;  // path -> bytes
};

}  // namespace kdx::test

#endif  // KDX_TESTS_SUPPORT_POWER_LOSS_ENV_H_
