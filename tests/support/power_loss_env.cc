/*
 * Simulates a loss of power by keeping, for each path opened or created here, the bytes that would
 * survive it. Calls go to FaultEnv first, and the records change only when an open, create or sync
 * succeeds. paths_ leads from an open handle to its path, and durable_ from the path to its
 * surviving bytes. A sync refreshes those bytes from the file, and CutPower writes them back over
 * it.
 */
#include "tests/support/power_loss_env.h"

#include <fstream>
#include <iterator>

namespace kdx::test {
namespace {

// A file that cannot be opened reads as empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

platform::WinError PowerLossEnv::Opened(platform::WinError error, const std::string& path,
                                        platform::FileHandle file) {
  if (error == platform::kErrNone) {
    paths_[file] = path;
    // Only the first open takes the file's bytes as durable. If "AB" grows to "ABCD" without a
    // sync and is opened again, "AB" must remain the surviving content.
    if (durable_.count(path) == 0) durable_[path] = ReadAll(path);
  }
  return error;
}

// Unlike an open, a create discards the durable bytes already recorded for the path, even synced
// ones.
platform::WinError PowerLossEnv::Created(platform::WinError error, const std::string& path,
                                         platform::FileHandle file) {
  if (error == platform::kErrNone) {
    paths_[file] = path;
    durable_[path].clear();  // a file made and never synced holds nothing after the loss
  }
  return error;
}

platform::WinError PowerLossEnv::OpenFile(const std::string& path, platform::Access access,
                                          platform::Share share, platform::FileHandle* file) {
  const platform::WinError error = FaultEnv::OpenFile(path, access, share, file);
  return Opened(error, path, *file);
}

platform::WinError PowerLossEnv::OpenOwnFile(const std::string& path, platform::Access access,
                                             platform::Share share, platform::FileHandle* file) {
  const platform::WinError error = FaultEnv::OpenOwnFile(path, access, share, file);
  return Opened(error, path, *file);
}

platform::WinError PowerLossEnv::CreateFile(const std::string& path, platform::FileHandle* file) {
  const platform::WinError error = FaultEnv::CreateFile(path, file);
  return Created(error, path, *file);
}

platform::WinError PowerLossEnv::CreateNewFile(const std::string& path,
                                               platform::FileHandle* file) {
  const platform::WinError error = FaultEnv::CreateNewFile(path, file);
  return Created(error, path, *file);
}

platform::WinError PowerLossEnv::CloseFile(platform::FileHandle file) {
  // Forgotten before the close, so a reused handle value cannot lead to the old path. The durable
  // bytes stay, since closing is not syncing.
  paths_.erase(file);
  return FaultEnv::CloseFile(file);
}

platform::WinError PowerLossEnv::SyncFile(platform::FileHandle file) {
  const platform::WinError error = FaultEnv::SyncFile(file);
  auto found = paths_.find(file);
  // A failed sync leaves the earlier durable bytes in force.
  if (error == platform::kErrNone && found != paths_.end()) {
    durable_[found->second] = ReadAll(found->second);
  }
  return error;
}

void PowerLossEnv::CutPower() {
  for (const auto& [path, bytes] : durable_) {
    // Truncating drops whatever was written beyond the durable length; a file never synced since
    // its creation ends up empty, not absent.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace kdx::test
