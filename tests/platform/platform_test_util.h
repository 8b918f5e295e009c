// Fixtures shared by the OS layer's tests besides those in tests/support: environment variables
// set for the length of a test.
#ifndef KDX_TESTS_PLATFORM_PLATFORM_TEST_UTIL_H_
#define KDX_TESTS_PLATFORM_PLATFORM_TEST_UTIL_H_

#include <optional>
#include <string>

namespace kdx::platform::testing {

// Sets (or, with nullopt, unsets) an environment variable until the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, std::optional<std::string> value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace kdx::platform::testing

#endif  // KDX_TESTS_PLATFORM_PLATFORM_TEST_UTIL_H_
