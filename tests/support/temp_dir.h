// A temporary folder for a test, and files read and written behind the libraries' back.
#ifndef KDX_TESTS_SUPPORT_TEMP_DIR_H_
#define KDX_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <string_view>

namespace kdx::test {

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` in the folder.
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

bool FileExistsAt(const std::string& path);
// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Replaces the file's bytes; throws when they cannot be written.
void WriteWholeFile(const std::string& path, std::string_view bytes);

}  // namespace kdx::test

#endif  // KDX_TESTS_SUPPORT_TEMP_DIR_H_
