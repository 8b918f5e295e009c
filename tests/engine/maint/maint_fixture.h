// The maintenance tests' fixture: a dataset "addr" in a fresh folder, the two calls, the bytes
// of the dataset's files for before-and-after comparisons, and a host event step.
#ifndef KDX_TESTS_ENGINE_MAINT_MAINT_FIXTURE_H_
#define KDX_TESTS_ENGINE_MAINT_MAINT_FIXTURE_H_

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/files/header.h"
#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {

class MaintTest : public CallsTest {
 protected:
  void TearDown() override {
    HostSetMessagePump(nullptr, nullptr);
    CallsTest::TearDown();
  }

  struct Validation {
    int16_t status;
    std::string report;
  };
  // KdxVal; the report variable starts as "old", which a call that makes no report keeps.
  Validation Val(const std::string& name, int16_t mode = 0) {
    HostString host_name(name), report("old");
    const int16_t status = api::Val(host_name.cptr(), report.ptr(), &mode);
    return {status, report.text()};
  }
  int16_t Fix(const std::string& name, int16_t mode = 0) {
    HostString host_name(name);
    return api::Fix(host_name.cptr(), &mode);
  }

  std::string File(char letter) const { return Path(std::string("ADDR.IS") + letter); }
  std::string Bytes(char letter) const {
    return FileExistsAt(File(letter)) ? ReadWholeFile(File(letter)) : "<missing>";
  }
  // Every file in the folder with its bytes: the dataset's four and anything left beside them.
  std::map<std::string, std::string> Folder() const {
    std::map<std::string, std::string> files;
    DIR* folder = ::opendir(dir_.path().c_str());
    if (folder == nullptr) return files;
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") files[name] = ReadWholeFile(Path(name));
    }
    ::closedir(folder);
    return files;
  }

  // The names of the files that differ from `before`: changed, added or gone.
  std::vector<std::string> Changed(const std::map<std::string, std::string>& before) const {
    std::vector<std::string> names;
    const auto now = Folder();
    for (const auto& [name, bytes] : now) {
      const auto old = before.find(name);
      if (old == before.end() || old->second != bytes) names.push_back(name);
    }
    for (const auto& [name, bytes] : before) {
      if (!now.contains(name)) names.push_back(name + " (gone)");
    }
    return names;
  }
  // Puts the folder back as Folder() found it.
  void Restore(const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : Folder()) {
      if (!files.contains(name)) std::remove(Path(name).c_str());
    }
    for (const auto& [name, bytes] : files) WriteWholeFile(Path(name), bytes);
  }

  // A dataset with a first-key file holding `groups` in map order on the physical groups given.
  void MakeImage(const std::vector<GroupSpec>& groups, uint16_t spare = 0,
                 std::vector<uint32_t> physical = {}, int16_t group_size = 1024) {
    ASSERT_EQ(Create(name_, 10, group_size), KST_OK);
    WriteDatasetImage(Path("ADDR"), groups, spare, std::move(physical));
  }
  // Bytes appended to the data file or written over it at `offset`.
  void PatchFile(char letter, size_t offset, const std::string& bytes) {
    std::string content = ReadWholeFile(File(letter));
    if (content.size() < offset + bytes.size()) content.resize(offset + bytes.size());
    content.replace(offset, bytes.size(), bytes);
    WriteWholeFile(File(letter), content);
  }
  static std::string Image(const std::vector<uint8_t>& image) {
    return std::string(image.begin(), image.end());
  }
  // The group map after the header.
  std::vector<uint32_t> MapEntries() const {
    const std::string map = ReadWholeFile(File('M'));
    std::vector<uint32_t> entries;
    for (size_t at = kHeaderSize; at + 4 <= map.size(); at += 4) {
      entries.push_back(le::Get32(reinterpret_cast<const uint8_t*>(map.data() + at)));
    }
    return entries;
  }

  // Runs `step` for every event the engine dispatches while the hook is set.
  void OnEvent(std::function<void(int)> step) {
    step_ = std::move(step);
    events_ = 0;
    HostSetMessagePump(&MaintTest::Step, this);
  }
  int events() const { return events_; }

 private:
  static int Step(void* user) {
    auto* self = static_cast<MaintTest*>(user);
    ++self->events_;
    if (self->step_) self->step_(self->events_);
    return 1;
  }

  std::function<void(int)> step_;
  int events_ = 0;
};

// One group whose entries are records under the primary keys given.
inline GroupSpec Records(std::initializer_list<const char*> keys) {
  GroupSpec group;
  for (const char* key : keys) group.push_back({Primary(key), -1, StringRecord({key})});
  return group;
}

}  // namespace kdx::test

#endif  // KDX_TESTS_ENGINE_MAINT_MAINT_FIXTURE_H_
