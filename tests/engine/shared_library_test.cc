// The shared libraries as hosts see them: loaded at run time, exports found by name and by
// ordinal, every export answering bad input with a status, and unload really unloading.
#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kdx/hostrt.h"
#include "kdx/status.h"
#include "tests/support/temp_dir.h"

namespace kdx::test {
namespace {

struct Build {
  const char* path;
  const char* ordinal_function;
  std::vector<std::pair<const char*, uint16_t>> exports;
  std::vector<uint16_t> unnamed;  // reachable by ordinal only
  std::vector<uint16_t> unused;
};

const Build kBuild32 = {
    KDXENG32_PATH,
    "kdxeng32_ordinal",
    {{"KdxCreate", 1},      {"KdxKill", 2},        {"KdxOpen", 3},      {"KdxClose", 4},
     {"KdxGet", 5},         {"KdxPut", 6},         {"KdxDelete", 7},    {"KdxBOF", 8},
     {"KdxEOF", 9},         {"KdxWriteNote", 10},  {"KdxReadNote", 11}, {"KdxFlush", 12},
     {"KdxInfo", 13},       {"KdxReturnCode", 14}, {"KdxEncode", 15},   {"KdxDecode", 16},
     {"KdxLock", 18},       {"KdxUnlock", 19},     {"KdxHash", 20},     {"KdxFetchField", 39},
     {"KdxStoreField", 40}, {"KdxMovePtr", 41},    {"KdxCancel", 42},   {"KdxFix", 43},
     {"KdxVal", 44}},
    {},
    {0, 17, 21, 38, 45, 1000}};

const Build kBuild16 = {
    KDXENG16_PATH,
    "kdxeng16_ordinal",
    {{"KDXCREATE", 2},      {"KDXKILL", 3},        {"KDXOPEN", 4},      {"KDXCLOSE", 5},
     {"KDXGET", 6},         {"KDXPUT", 7},         {"KDXDELETE", 8},    {"KDXBOF", 9},
     {"KDXEOF", 10},        {"KDXWRITENOTE", 11},  {"KDXREADNOTE", 12}, {"KDXFLUSH", 13},
     {"KDXINFO", 14},       {"KDXRETURNCODE", 15}, {"KDXENCODE", 16},   {"KDXDECODE", 17},
     {"KDXLOCK", 19},       {"KDXUNLOCK", 20},     {"KDXHASH", 21},     {"KDXEXTENDEDERROR", 38},
     {"KDXFETCHFIELD", 41}, {"KDXSTOREFIELD", 42}, {"KDXMOVEPTR", 43},  {"KDXCANCEL", 44},
     {"KDXFIX", 45},        {"KDXVAL", 46}},
    {1, 22, 23, 24, 33, 34, 35, 36, 39},
    {0, 18, 37, 47, 1000}};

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
  for (const auto& [name, ordinal] : GetParam()->exports) {
    void* by_name = Symbol(name);
    EXPECT_NE(by_name, nullptr) << name;
    EXPECT_EQ(ByOrdinal(ordinal), by_name) << name << " @" << ordinal;
  }
  for (uint16_t ordinal : GetParam()->unnamed) EXPECT_NE(ByOrdinal(ordinal), nullptr) << ordinal;
  for (uint16_t unused : GetParam()->unused) EXPECT_EQ(ByOrdinal(unused), nullptr) << unused;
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
__attribute__((no_sanitize("function")))
#endif
int16_t
CallWithNulls(void* symbol) {
  using Seven = int16_t (*)(void*, void*, void*, void*, void*, void*, void*);
  return reinterpret_cast<Seven>(symbol)(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr);
}

// Every export called with null for each pointer argument answers with a status.
TEST_P(SharedLibraryTest, NullArgumentsAreAnsweredWithAStatus) {
  Load();
  for (const auto& [name, ordinal] : GetParam()->exports) {
    const std::string n = name;
    if (n == "KdxReturnCode" || n == "KDXRETURNCODE") continue;  // returns a string
    void* symbol = Symbol(name);
    ASSERT_NE(symbol, nullptr) << name;
    const int16_t status = CallWithNulls(symbol);
    if (n == "KdxHash" || n == "KDXHASH") continue;  // a hash, not a status
    EXPECT_NE(status, KST_OK) << name;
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

INSTANTIATE_TEST_SUITE_P(Builds, SharedLibraryTest, ::testing::Values(&kBuild32, &kBuild16),
                         [](const auto& info) { return info.param == &kBuild16 ? "b16" : "b32"; });

}  // namespace
}  // namespace kdx::test
