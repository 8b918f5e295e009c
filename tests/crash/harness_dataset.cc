/*
 * Wraps the kdx api for the harnesses: C++ strings become host strings that live for one call, and
 * the api's status goes back to the caller unchanged.
 */
#include "tests/crash/harness_dataset.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/api/api.h"
#include "engine/dataset/library_load.h"
#include "kdx/hostrt.h"
#include "platform/env.h"

namespace kdx::harness {

void LoadLibraryWithSettings(const std::string& dir, int sync, int journal,
                             const std::string& more) {
  {
    // The inner block closes the stream, so the settings are on disk before the library loads.
    std::ofstream ini(dir + "/kestrel.ini");
    // `more` lands in the [Options] section, so each of its lines needs its own newline.
    ini << "[Options]\nSync=" << sync << "\nJournal=" << journal << "\nTimeDelay=0\nMinDelay=1\n"
        << more;
  }
  ::setenv("KDX_SETTINGS_DIR", dir.c_str(), 1);
  LoadLibrary(platform::Env::Default());
}

int16_t CreateDataset(const std::string& name, const char* descriptor) {
  HSTR host_name = HostStrAlloc(name.data(), static_cast<uint32_t>(name.size()));
  HSTR host_descriptor = HostStrAlloc(descriptor, static_cast<uint32_t>(std::strlen(descriptor)));
  const int16_t key_length = 12, group_size = 1024, groups = 1, fifth = 0;
  (void)api::Kill(&host_name);
  // Kill's status is ignored because there may be no earlier dataset to remove.
  const int16_t created =
      api::Create(&host_name, &key_length, &group_size, &groups, &fifth, &host_descriptor);
  HostStrFree(host_name);
  HostStrFree(host_descriptor);
  return created;
}

int16_t OpenDataset(const std::string& name, int16_t mode, HostHandle* handle, int16_t cache) {
  HSTR host = HostStrAlloc(name.data(), static_cast<uint32_t>(name.size()));
  *handle = 0;
  // With the handle zeroed first, a failed open leaves no stale value from the caller.
  const int16_t status = api::Open(&host, &cache, &mode, handle);
  HostStrFree(host);
  return status;
}

}  // namespace kdx::harness
