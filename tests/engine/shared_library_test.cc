// The shared libraries as hosts see them: loaded at run time, exports found by name and by
// ordinal, every export answering bad input with a status, and unload really unloading.
#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "kdx/hostrt.h"
#include "kdx/kdxeng16.h"
#include "kdx/status.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace kdx::test {
namespace {

struct Export {
  const char* name;
  uint16_t ordinal;
  bool returns_status;  // not a string or a hash
  bool returns_string;
};

struct Build {
  const char* path;
  const char* ordinal_function;
  std::vector<Export> exports;
  std::vector<uint16_t> unnamed;  // reachable by ordinal only
};

// The lists come from the export table; what each library answers is checked against them.
#define KDX_NAMED(mixed, upper, ordinal32, ordinal16, result, ...) \
  {#mixed, ordinal32, std::is_same_v<result, int16_t>, std::is_same_v<result, HSTR>},
const Build kBuild32 = {KDXENG32_PATH,
                        "kdxeng32_ordinal",
                        {
#include "engine/api/export_table.def"
                        },
                        {}};

#define KDX_NAMED(mixed, upper, ordinal32, ordinal16, result, ...) \
  {#upper, ordinal16, std::is_same_v<result, int16_t>, std::is_same_v<result, HSTR>},
#define KDX_NAMED16(upper, ordinal16, result, ...) \
  {#upper, ordinal16, std::is_same_v<result, int16_t>, std::is_same_v<result, HSTR>},
const std::vector<Export> kNamed16 = {
#include "engine/api/export_table.def"
};
#define KDX_UNNAMED16(ordinal16, ...) ordinal16,
const Build kBuild16 = {KDXENG16_PATH,
                        "kdxeng16_ordinal",
                        kNamed16,
                        {
#include "engine/api/export_table.def"
                        }};

// Every ordinal up to two past the highest the build uses, and one far beyond, that it does not
// use.
std::vector<uint16_t> UnusedOrdinals(const Build& build) {
  std::set<uint16_t> used(build.unnamed.begin(), build.unnamed.end());
  for (const Export& e : build.exports) used.insert(e.ordinal);
  std::vector<uint16_t> unused = {1000};
  for (uint16_t ordinal = 0; ordinal <= *used.rbegin() + 2; ++ordinal) {
    if (used.count(ordinal) == 0) unused.push_back(ordinal);
  }
  return unused;
}

class SharedLibraryTest : public ::testing::TestWithParam<const Build*> {
 protected:
  void SetUp() override {
    ::setenv("KDX_SETTINGS_DIR", settings_.path().c_str(), 1);
    ::setenv("KDX_TRACE_WINDOW", trace_window_.c_str(), 1);
    ::setenv("KDX_DEBUG_OUTPUT", trace_window_.c_str(), 1);
    WriteWholeFile(trace_window_, "");
  }
  void TearDown() override {
    if (library_ != nullptr) ::dlclose(library_);
    ::unsetenv("KDX_TRACE_WINDOW");
    ::unsetenv("KDX_DEBUG_OUTPUT");
  }
  void Load() {
    library_ = ::dlopen(GetParam()->path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
  }
  void Unload() {
    ASSERT_EQ(::dlclose(library_), 0);
    library_ = nullptr;
  }
  void* Symbol(const char* name) { return ::dlsym(library_, name); }
  void* ByOrdinal(uint16_t ordinal) {
    auto find = reinterpret_cast<void* (*)(uint16_t)>(Symbol(GetParam()->ordinal_function));
    return find == nullptr ? nullptr : find(ordinal);
  }

  TempDir settings_;
  const std::string trace_window_ = settings_.File("trace.txt");
  void* library_ = nullptr;
};

TEST_P(SharedLibraryTest, EveryExportByNameAndByOrdinal) {
  Load();
  for (const Export& e : GetParam()->exports) {
    void* by_name = Symbol(e.name);
    EXPECT_NE(by_name, nullptr) << e.name;
    EXPECT_EQ(ByOrdinal(e.ordinal), by_name) << e.name << " @" << e.ordinal;
  }
  for (uint16_t ordinal : GetParam()->unnamed) EXPECT_NE(ByOrdinal(ordinal), nullptr) << ordinal;
  for (uint16_t unused : UnusedOrdinals(*GetParam())) {
    EXPECT_EQ(ByOrdinal(unused), nullptr) << unused;
  }
}

TEST_P(SharedLibraryTest, ReturnCodeThroughTheExport) {
  Load();
  const uint16_t ordinal = GetParam() == &kBuild16 ? 15 : 14;
  auto return_code = reinterpret_cast<HSTR (*)(const int16_t*)>(ByOrdinal(ordinal));
  ASSERT_NE(return_code, nullptr);
  const int16_t code = 22;
  const HSTR text = return_code(&code);
  EXPECT_STREQ(HostStrData(text), "KST_INTERUPTED");
  HostStrFree(text);
}

// Calls an export with null for every argument, through a type that is not its own: all its
// arguments are pointers, passed alike. clang's function-type sanitizer is told so.
#if defined(__clang__)
#define KDX_NO_FUNCTION_SANITIZER __attribute__((no_sanitize("function")))
#else
#define KDX_NO_FUNCTION_SANITIZER
#endif
KDX_NO_FUNCTION_SANITIZER int16_t CallWithNulls(void* symbol) {
  using Seven = int16_t (*)(void*, void*, void*, void*, void*, void*, void*);
  return reinterpret_cast<Seven>(symbol)(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr);
}

// Every export called with null for each pointer argument answers with a status.
TEST_P(SharedLibraryTest, NullArgumentsAreAnsweredWithAStatus) {
  Load();
  for (const Export& e : GetParam()->exports) {
    if (e.returns_string) continue;
    void* symbol = Symbol(e.name);
    ASSERT_NE(symbol, nullptr) << e.name;
    const int16_t status = CallWithNulls(symbol);
    if (e.returns_status) EXPECT_NE(status, KST_OK) << e.name;
  }
}

TEST_P(SharedLibraryTest, UnloadUnloadsAndALaterLoadReadsTheSettingsAgain) {
  WriteWholeFile(settings_.File("kestrel.ini"), "[Options]\nTraceLocks=0\n");
  Load();
  EXPECT_EQ(ReadWholeFile(trace_window_), "");
  Unload();
  EXPECT_EQ(::dlopen(GetParam()->path, RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "the library stayed in memory";

  WriteWholeFile(settings_.File("kestrel.ini"), "[options]\nlocktreedepth=7\nTRACELOCKS=1\n");
  Load();
  EXPECT_NE(ReadWholeFile(trace_window_).find("Tree Depth = 7\r\n"), std::string::npos);
}

// A host that leaves a dataset open and ends with exit(), never dlclose (a script, a plug-in
// host): the library's unload runs inside the process's exit, after the runtime may already have
// destroyed the library's static objects, and must still close the dataset.
TEST_P(SharedLibraryTest, AHostThatExitsWithoutUnloadingEndsCleanly) {
  const std::string dataset = settings_.File("exit");
  ASSERT_EQ(RunProgram({KDX_EXIT_HOST_PATH, "engine", GetParam()->path, dataset}), "exit 0");

  Load();
  const bool b16 = GetParam() == &kBuild16;
  using Open = int16_t (*)(const HSTR*, const int16_t*, const int16_t*, void*);
  using ReadNote = int16_t (*)(const void*, const HSTR*, HSTR*);
  using Close = int16_t (*)(const void*);
  const auto open = reinterpret_cast<Open>(Symbol(b16 ? "KDXOPEN" : "KdxOpen"));
  const auto read_note = reinterpret_cast<ReadNote>(Symbol(b16 ? "KDXREADNOTE" : "KdxReadNote"));
  const auto close = reinterpret_cast<Close>(Symbol(b16 ? "KDXCLOSE" : "KdxClose"));
  const HSTR name = HostStrAlloc(dataset.data(), static_cast<uint32_t>(dataset.size()));
  const HSTR note = HostStrAlloc("EXIT", 4);
  HSTR value = 0;
  const int16_t zero = 0, exclusive = 1;
  int32_t handle = 0;  // either build's handle fits; the 16-bit one is its low half
  ASSERT_EQ(open(&name, &zero, &exclusive, &handle), KST_OK) << "the exit closed the dataset";
  EXPECT_EQ(read_note(&handle, &note, &value), KST_OK);
  EXPECT_STREQ(HostStrData(value), "written");
  EXPECT_EQ(close(&handle), KST_OK);
  for (const HSTR s : {name, note, value}) HostStrFree(s);
}

// The raw entry calls as a 16-bit host makes them: found by ordinal, a record in a host block. A
// handle of the 32-bit library is no dataset of the 16-bit one.
TEST(RawEntriesByOrdinal, PutCloseOpenAndReadThroughTheLoadedLibrary) {
  TempDir settings;
  ::setenv("KDX_SETTINGS_DIR", settings.path().c_str(), 1);
  void* library16 = ::dlopen(KDXENG16_PATH, RTLD_NOW | RTLD_LOCAL);
  void* library32 = ::dlopen(KDXENG32_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library16, nullptr) << ::dlerror();
  ASSERT_NE(library32, nullptr) << ::dlerror();
  auto ordinal16 = reinterpret_cast<void* (*)(uint16_t)>(::dlsym(library16, "kdxeng16_ordinal"));
  auto create =
      reinterpret_cast<int16_t (*)(const HSTR*, const int16_t*, const int16_t*, const int16_t*,
                                   const int16_t*, const HSTR*)>(::dlsym(library16, "KDXCREATE"));
  // Each build's open with its own handle type: clang's function-type sanitizer checks it.
  auto open16 =
      reinterpret_cast<int16_t (*)(const HSTR*, const int16_t*, const int16_t*, int16_t*)>(
          ::dlsym(library16, "KDXOPEN"));
  auto open32 =
      reinterpret_cast<int16_t (*)(const HSTR*, const int16_t*, const int16_t*, int32_t*)>(
          ::dlsym(library32, "KdxOpen"));
  auto close16 = reinterpret_cast<int16_t (*)(const int16_t*)>(::dlsym(library16, "KDXCLOSE"));
  auto close32 = reinterpret_cast<int16_t (*)(const int32_t*)>(::dlsym(library32, "KdxClose"));
  auto raw_put = reinterpret_cast<KdxRawPutCall*>(ordinal16(KDX16_RAW_PUT));
  auto raw_read = reinterpret_cast<KdxRawReadCall*>(ordinal16(KDX16_RAW_READ));
  ASSERT_TRUE(create && open16 && open32 && close16 && close32 && raw_put && raw_read);

  TempDir folder;
  const std::string path = folder.File("raw");
  const HSTR name = HostStrAlloc(path.data(), static_cast<uint32_t>(path.size()));
  const HSTR descriptor = HostStrAlloc("$", 1);
  const int16_t key_length = 10, group_size = 1024, groups = 1, fifth = 0, update = 1, read = 0;
  ASSERT_EQ(create(&name, &key_length, &group_size, &groups, &fifth, &descriptor), KST_OK);
  int16_t handle = 0;
  ASSERT_EQ(open16(&name, &fifth, &update, &handle), KST_OK);
  void* block = HostBlockAlloc(5);
  std::memcpy(block,
              "\x03\x00"
              "abc",
              5);
  const int16_t add = 1;
  EXPECT_EQ(raw_put(&handle, "\xFEK1", &block, &add), KST_OK);
  HostBlockFree(block);
  ASSERT_EQ(close16(&handle), KST_OK);

  int32_t handle32 = 0;
  ASSERT_EQ(open32(&name, &fifth, &read, &handle32), KST_OK);
  const auto other_build = static_cast<int16_t>(handle32);
  block = nullptr;
  EXPECT_EQ(raw_read(&other_build, "\xFEK1", &block), KST_BAD_DATASET_NUMBER);
  ASSERT_EQ(close32(&handle32), KST_OK);

  ASSERT_EQ(open16(&name, &fifth, &read, &handle), KST_OK);
  ASSERT_EQ(raw_read(&handle, "\xFEK1", &block), KST_OK);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(block), 5), std::string("\x03\x00"
                                                                         "abc",
                                                                         5));
  HostBlockFree(block);
  EXPECT_EQ(close16(&handle), KST_OK);
  HostStrFree(name);
  HostStrFree(descriptor);
  ::dlclose(library32);
  ::dlclose(library16);
}

INSTANTIATE_TEST_SUITE_P(Builds, SharedLibraryTest, ::testing::Values(&kBuild32, &kBuild16),
                         [](const auto& info) { return info.param == &kBuild16 ? "b16" : "b32"; });

}  // namespace
}  // namespace kdx::test
