// Loads libstrkit16.so as a host would: every export by name and by ordinal, nothing else
// exported, and a real unload.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "kdx/hostrt.h"
#include "tests/support/run_program.h"

#ifndef STRKIT16_PATH
#error "STRKIT16_PATH must name the built library"
#endif

namespace {

struct Export {
  const char* name;
  uint16_t ordinal;
};

// Ordinals run from 5 to 32 and then 34. Since 33 has no row, the sweep in the first test requires
// it to resolve to null, and a new export without a row here fails that sweep.
constexpr Export kExports[] = {
    {"SS_STOREALL", 5},     {"SS_FETCHALL", 6},     {"SS_STOREITEM", 7},  {"SS_FETCHITEM", 8},
    {"SS_PIECECOUNT", 9},   {"SS_PIECEITEMNO", 10}, {"SS_PIECESIZE", 11}, {"SS_ITEMCOUNT", 12},
    {"SS_ITEMTYPE", 13},    {"DS_GETFIELD", 14},    {"DS_PUTFIELD", 15},  {"DS_INSERTFIELD", 16},
    {"DS_REMOVEFIELD", 17}, {"DS_COUNTFIELDS", 18}, {"DS_COUNTDLMS", 19}, {"DS_REPLACEDLMS", 20},
    {"DS_FINDDLM", 21},     {"DS_FINDFIELD", 22},   {"DS_TELLFIELD", 23}, {"US_TRIM", 24},
    {"US_PROPER", 25},      {"US_REVERSE", 26},     {"US_LJUSTIFY", 27},  {"US_RJUSTIFY", 28},
    {"US_CJUSTIFY", 29},    {"US_STRIPOUT", 30},    {"US_LEAVEONLY", 31}, {"US_TRANSLATE", 32},
    {"SS_LENTYPE", 34},
};

class Library {
 public:
  // RTLD_NOW binds undefined symbols during the load, so an unresolved one shows up here as a null
  // handle and not at some later call.
  Library() : handle_(dlopen(STRKIT16_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  void* handle() const { return handle_; }
  void* Find(const char* name) const { return dlsym(handle_, name); }
  // Clears the handle after the unload so that the destructor does not close it a second time.
  void Close() {
    dlclose(handle_);
    handle_ = nullptr;
  }

 private:
  void* handle_;
};

using OrdinalFn = void* (*)(uint16_t);

TEST(Strkit16Library, ExportsEveryFunctionByNameAndOrdinal) {
  Library library;
  ASSERT_NE(library.handle(), nullptr) << dlerror();
  const auto ordinal = reinterpret_cast<OrdinalFn>(library.Find("strkit16_ordinal"));
  ASSERT_NE(ordinal, nullptr);
  bool listed[65536] = {};
  for (const Export& e : kExports) {
    void* by_name = library.Find(e.name);
    EXPECT_NE(by_name, nullptr) << e.name;
    EXPECT_EQ(ordinal(e.ordinal), by_name) << e.name << " @" << e.ordinal;
    listed[e.ordinal] = true;
  }
  // The counter is wider than an ordinal: a uint16_t would wrap from 65535 to 0 and the loop would
  // never end.
  for (uint32_t n = 0; n < 65536; ++n) {
    if (!listed[n]) {
      EXPECT_EQ(ordinal(static_cast<uint16_t>(n)), nullptr) << n;
    }
  }
}

TEST(Strkit16Library, ExportsOnlyTheCInterface) {
  Library library;
  ASSERT_NE(library.handle(), nullptr) << dlerror();
  // C++ functions can be looked up only by mangled names such as these two, kdx::strkit::ReadText
  // and kdx::strkit::MeasureFormat. A null result means that the dynamic symbol table leaves them
  // out.
  EXPECT_EQ(library.Find("_ZN3kdx6strkit8ReadTextEj"), nullptr);
  EXPECT_EQ(
      library.Find("_ZN3kdx6strkit13MeasureFormatESt17basic_string_viewIcSt11char_traitsIcEE"),
      nullptr);
}

TEST(Strkit16Library, CallsThroughAnOrdinalAndUnloads) {
  Library library;
  ASSERT_NE(library.handle(), nullptr) << dlerror();
  const auto ordinal = reinterpret_cast<OrdinalFn>(library.Find("strkit16_ordinal"));
  ASSERT_NE(ordinal, nullptr);
  using GetField = HSTR (*)(const HSTR*, const HSTR*, const int16_t*);
  // Ordinal 14 is DS_GETFIELD in the table above. Nothing checks the cast, so the type has to
  // match the function's real signature.
  const auto get_field = reinterpret_cast<GetField>(ordinal(14));
  ASSERT_NE(get_field, nullptr);
  HSTR text = HostStrAlloc("a,b,c", 5);
  HSTR comma = HostStrAlloc(",", 1);
  const int16_t two = 2;
  const HSTR field = get_field(&text, &comma, &two);
  EXPECT_EQ(std::string(HostStrData(field), HostStrLen(field)), "b");
  HostStrFree(field);
  HostStrFree(text);
  HostStrFree(comma);
  library.Close();
  // RTLD_NOLOAD loads nothing and yields a handle only while the library is still resident, so
  // null shows that Close() really unloaded it.
  EXPECT_EQ(dlopen(STRKIT16_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
}

// A host that ends with exit() and never calls dlclose: the unload runs inside the exit.
TEST(Strkit16Library, AHostThatExitsWithoutUnloadingEndsCleanly) {
  EXPECT_EQ(kdx::test::RunProgram({KDX_EXIT_HOST_PATH, "strkit", STRKIT16_PATH}), "exit 0");
}

}  // namespace
