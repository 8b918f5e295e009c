// The engine test fixture: the library loaded over a FaultEnv (settings from its table, trace
// captured) and a fresh folder for datasets. Compiled into each build's test binary.
#ifndef KDX_TESTS_SUPPORT_ENGINE_FIXTURE_H_
#define KDX_TESTS_SUPPORT_ENGINE_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/api/api.h"
#include "engine/base/library.h"
#include "engine/dataset/library_load.h"
#include "kdx/hostrt.h"
#include "kdx/status.h"
#include "platform/fault_env.h"
#include "tests/support/temp_dir.h"

namespace kdx::test {

// A host string variable that frees its string at the end of the scope.
class HostString {
 public:
  HostString() = default;
  explicit HostString(std::string_view text)
      : value_(HostStrAlloc(text.data(), static_cast<uint32_t>(text.size()))) {}
  ~HostString() { HostStrFree(value_); }
  HostString(const HostString&) = delete;
  HostString& operator=(const HostString&) = delete;

  HSTR* ptr() { return &value_; }
  const HSTR* cptr() const { return &value_; }
  std::string text() const { return std::string(HostStrData(value_), HostStrLen(value_)); }

 private:
  HSTR value_ = 0;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.UseProfileTable(true);
    env_.CaptureTrace(true);
    Reload();
  }
  void TearDown() override { UnloadLibrary(); }

  // Loads the library again, reading the settings from env_'s table.
  void Reload() {
    if (loaded_) UnloadLibrary();
    LoadLibrary(&env_);
    loaded_ = true;
  }

  // Sets one value of kestrel.ini and loads the library again to read it.
  void UseSetting(const std::string& key, int32_t value) {
    env_.SetProfileValue(key, value);
    Reload();
  }

  std::string Path(const std::string& name) const { return dir_.File(name); }

  // KdxCreate with plain values.
  int16_t Create(const std::string& name, int16_t key_length, int16_t group_size = 1024,
                 int16_t initial_groups = 1, int16_t fifth = 0, std::string_view descriptor = "$") {
    HostString host_name(name);
    HostString host_descriptor(descriptor);
    return api::Create(host_name.cptr(), &key_length, &group_size, &initial_groups, &fifth,
                       host_descriptor.cptr());
  }
  int16_t Kill(const std::string& name) {
    HostString host_name(name);
    return api::Kill(host_name.cptr());
  }
  // KdxOpen; the handle is 0 after a failure.
  int16_t Open(const std::string& name, int16_t mode, HostHandle* handle, int16_t cache = 0) {
    HostString host_name(name);
    *handle = 0;
    return api::Open(host_name.cptr(), &cache, &mode, handle);
  }
  int16_t WriteNote(HostHandle handle, std::string_view name, std::string_view value) {
    HostString n(name), v(value);
    return api::WriteNote(&handle, n.cptr(), v.cptr());
  }
  // KdxReadNote; the value read, or the status as "#<code>".
  std::string ReadNote(HostHandle handle, std::string_view name) {
    HostString n(name), value;
    const int16_t status = api::ReadNote(&handle, n.cptr(), value.ptr());
    return status == KST_OK ? value.text() : "#" + std::to_string(status);
  }

  platform::FaultEnv env_;
  TempDir dir_;
  bool loaded_ = false;
};

}  // namespace kdx::test

#endif  // KDX_TESTS_SUPPORT_ENGINE_FIXTURE_H_
