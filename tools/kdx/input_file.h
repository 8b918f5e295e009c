// An input file read line by line: a path, or "-" for standard input. Reading stops early, with
// kInterrupted, when Ctrl-C arrived while waiting for input.
#ifndef KDX_TOOLS_KDX_INPUT_FILE_H_
#define KDX_TOOLS_KDX_INPUT_FILE_H_

#include <cstdint>
#include <string>

namespace kdx::tool {

enum class LineRead { kLine, kEnd, kInterrupted };

class InputFile {
 public:
  // Throws a ToolError (kExitFile) when the file cannot be opened.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The next line without its "\n"; a last line without one counts too. Throws a ToolError
  // (kExitFile) when a read fails.
  [[nodiscard]] LineRead ReadLine(std::string* line);

  const std::string& path() const { return path_; }
  int64_t line_number() const { return line_number_; }  // of the line read last
  uint64_t bytes_read() const { return consumed_; }
  uint64_t size() const { return size_; }  // 0 when unknown (a pipe)

 private:
  std::string path_;
  int fd_ = -1;
  bool owned_ = false;
  std::string buffer_;
  size_t start_ = 0;
  bool at_end_ = false;
  int64_t line_number_ = 0;
  uint64_t consumed_ = 0;
  uint64_t size_ = 0;
};

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_INPUT_FILE_H_
