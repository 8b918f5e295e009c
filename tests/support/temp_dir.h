#ifndef KDX_TESTS_SUPPORT_TEMP_DIR_H_
#define KDX_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

namespace kdx::test {

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool FileExistsAt(const std::string& path);
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace kdx::test

#endif  // KDX_TESTS_SUPPORT_TEMP_DIR_H_
