// The installed package: `cmake --install` into a fresh prefix, then the Getting started
// program builds against it with find_package(kdx) and with pkg-config, and runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace kdx::test {
namespace {

// Before each test the fixture installs the build tree into a prefix inside a temporary directory,
// and the tests then drive that prefix through the shell. Two tests build the same example, one
// with CMake and one with cc and pkg-config, and compare its output with the text below; the third
// looks at installed names, sonames and run paths. The commands share one log that is overwritten
// each time, so Output gives the text of the latest command alone.
constexpr char kExpected[] =
    "hopper is P2, in New York\n"
    "P1 Lovelace, London\n"
    "P2 Hopper, New York\n"
    "P3 Turing, Wilmslow\n";

class PackageTest : public ::testing::Test {
 protected:
  // Runs a shell command line made of this test's own paths; its output goes to a log that a
  // failure shows.
  ::testing::AssertionResult Run(const std::string& command) {
    // The redirection is appended to the text, so in an `a && b` line it binds to the last
    // command. After `cd ... && program` the log therefore holds just what the program wrote,
    // standard error included.
    const int status = std::system((command + " >'" + log_ + "' 2>&1").c_str());
    if (status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << command << "\n" << ReadWholeFile(log_);
  }
  std::string Output() const { return ReadWholeFile(log_); }

  void SetUp() override {
    ASSERT_TRUE(Run("cmake --install '" KDX_BUILD_DIR "' --prefix '" + prefix_ + "'"));
  }

  // dir_ must stay declared before prefix_ and log_, whose initializers call it: members are built
  // in order of declaration.
  TempDir dir_;
  const std::string prefix_ = dir_.File("prefix");
  const std::string log_ = dir_.File("log");
};

TEST_F(PackageTest, ExampleBuildsWithFindPackageAndRuns) {
  const std::string build = dir_.File("cmake-build");
  ASSERT_TRUE(Run("cmake -S '" KDX_SOURCE_DIR "/examples' -B '" + build +
                  "' -G Ninja -DCMAKE_PREFIX_PATH='" + prefix_ + "'"));
  ASSERT_TRUE(Run("cmake --build '" + build + "'"));
  // The example runs inside dir_ because it creates PEOPLE.ISD in the current directory, where the
  // last check looks for it.
  ASSERT_TRUE(Run("cd '" + dir_.path() + "' && '" + build + "/getting_started'"));
  EXPECT_EQ(Output(), kExpected);
  EXPECT_TRUE(FileExistsAt(dir_.File("PEOPLE.ISD")));
}

TEST_F(PackageTest, ExampleBuildsWithPkgConfigAndRuns) {
  const std::string program = dir_.File("getting_started");
  // The variable is exported in a separate step because the `$(pkg-config ...)` parts are expanded
  // before cc starts; an assignment placed in front of cc would not reach them. The rpath lets the
  // program find the shared library in the prefix when it runs.
  ASSERT_TRUE(Run("PKG_CONFIG_PATH='" + prefix_ + "/" KDX_LIBDIR "/pkgconfig' && export " +
                  "PKG_CONFIG_PATH && cc -Wall -Werror '" KDX_SOURCE_DIR
                  "/examples/getting_started.c' -o '" +
                  program + "' $(pkg-config --cflags --libs kdxeng32) " +
                  "-Wl,-rpath,\"$(pkg-config --variable=libdir kdxeng32)\""));
  ASSERT_TRUE(Run("cd '" + dir_.path() + "' && '" + program + "'"));
  EXPECT_EQ(Output(), kExpected);
}

TEST_F(PackageTest, InstallsVersionedLibrariesAndTheTool) {
  const std::string lib = prefix_ + "/" KDX_LIBDIR "/";
  for (const char* library : {"hostrt", "kdxeng32", "kdxeng16", "strkit16", "kdxengc"}) {
    const std::string file = lib + "lib" + library + ".so";
    EXPECT_TRUE(FileExistsAt(file + ".0")) << library;
    EXPECT_TRUE(FileExistsAt(file + "." KDX_VERSION)) << library;
    EXPECT_TRUE(FileExistsAt(lib + "pkgconfig/" + library + ".pc")) << library;
    EXPECT_TRUE(Run("readelf -d '" + file + "' | grep -q 'SONAME.*lib" + library + ".so.0'"));
  }
  for (const char* header : {"kdxeng32.h", "kdxengc.h"}) {
    EXPECT_TRUE(FileExistsAt(prefix_ + "/include/kdx/" + header)) << header;
  }
  EXPECT_TRUE(Run("grep -q 'kdx::kdxengc' '" + lib + "cmake/kdx/kdxTargets.cmake'"));
#ifdef KDX_INSTALLS_ADDRDEMO
  // The address book, which finds its binding beside the other libraries by its run path.
  EXPECT_TRUE(FileExistsAt(prefix_ + "/libexec/kestrel/addrdemo"));
  EXPECT_TRUE(Run("ldd '" + prefix_ + "/libexec/kestrel/addrdemo' | grep -q 'libhostrt.so.0 => " +
                  prefix_ + "/'"));
  EXPECT_TRUE(Run("readelf -d '" + prefix_ + "/libexec/kestrel/addrdemo' | grep -q 'RUNPATH.*" +
                  "ORIGIN/../../" KDX_LIBDIR "'"));
#endif
  EXPECT_TRUE(Run("'" + prefix_ + "/bin/kdx' --help"));
}

}  // namespace
}  // namespace kdx::test
