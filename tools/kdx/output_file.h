// An output file that appears whole or not at all: the text goes to a temporary file beside it,
// which replaces the file only when Commit succeeds. "-" is standard output, written as it
// comes. Every failure (no such folder, no permission, disk full) throws a ToolError
// (kExitFile) naming the file.
#ifndef KDX_TOOLS_KDX_OUTPUT_FILE_H_
#define KDX_TOOLS_KDX_OUTPUT_FILE_H_

#include <string>
#include <string_view>

namespace kdx::tool {

class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::string_view text);
  void Commit();

  // The temporary file's name, for writers that need a path of their own (SQLite); empty for
  // standard output.
  const std::string& temporary_path() const { return temporary_; }
  const std::string& path() const { return path_; }

 private:
  void Flush();

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  std::string pending_;
  bool committed_ = false;
};

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_OUTPUT_FILE_H_
