/*
 * Runs a variant's workloads in a forked process and brings the results back through a pipe as
 * text. The child writes a line for each measurement as it is reported, so those already sent
 * survive a later crash or failure. The parent reads to the end of the pipe, waits for the child
 * and then parses the lines; an exception arrives as an error line, a crash as the signal that
 * ended the child.
 */
#include "bench/child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace kdx::bench {

namespace {

// A tab or line break inside a text would be read as the end of a field or line.
std::string OneLine(std::string text) {
  for (char& c : text) c = (c == '\t' || c == '\n') ? ' ' : c;
  return text;
}

// One line per measurement, tab-separated, the texts last; "error" and a text when the run
// failed.
std::string Line(const Measurement& m) {
  std::ostringstream line;
  // 17 significant digits bring a double back from text unchanged.
  line.precision(17);
  line << m.workload << '\t' << m.operations << '\t' << m.seconds << '\t' << m.peak_bytes << '\t'
       << m.file_bytes << '\t' << m.partial << '\t' << m.fill.groups << '\t' << m.fill.group_size
       << '\t' << m.fill.used_bytes << '\t' << m.fill.entries << '\t' << OneLine(m.stopped) << '\t'
       << OneLine(m.problem) << '\n';
  return line.str();
}

// Reads the fields in the order in which Line writes them; the two must change together.
Measurement Parse(const std::string& line) {
  std::istringstream in(line);
  Measurement m;
  std::string field;
  const auto number = [&] {
    std::getline(in, field, '\t');
    return std::stoull(field);
  };
  std::getline(in, m.workload, '\t');
  m.operations = number();
  std::getline(in, field, '\t');
  m.seconds = std::stod(field);
  m.peak_bytes = number();
  m.file_bytes = number();
  m.partial = number() != 0;
  m.fill.groups = static_cast<uint32_t>(number());
  m.fill.group_size = static_cast<uint32_t>(number());
  m.fill.used_bytes = number();
  m.fill.entries = static_cast<uint32_t>(number());
  std::getline(in, m.stopped, '\t');
  std::getline(in, m.problem);
  return m;
}

void WriteAll(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) _exit(3);
    at += static_cast<size_t>(n);
  }
}

[[noreturn]] void Child(int fd, const Variant& variant, const std::filesystem::path& dir,
                        const WorkloadConfig& config) {
  int code = 0;
  try {
    RunWorkloads(variant, dir, config, [fd](const Measurement& m) { WriteAll(fd, Line(m)); });
  } catch (const std::exception& e) {
    WriteAll(fd, "error\t" + OneLine(e.what()) + "\n");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    code = 1;
  }
  _exit(code);
}

}  // namespace

ChildResult RunInChild(const Variant& variant, const std::filesystem::path& dir,
                       const WorkloadConfig& config) {
  int fds[2];
  if (::pipe(fds) != 0) return {{}, "pipe failed"};
  // Text still buffered here would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return {{}, "fork failed"};
  if (pid == 0) {
    ::close(fds[0]);
    Child(fds[1], variant, dir, config);
  }
  ::close(fds[1]);
  // Read to the end before waiting: a child blocked on a full pipe could not exit, and waitpid
  // would not return. The end comes only because the parent has closed its own writing end too.
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

  ChildResult result;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("error\t", 0) == 0) {
      result.error = line.substr(6);
    } else {
      result.measurements.push_back(Parse(line));
    }
  }
  // The signal replaces an error line, while the measurements received before it are kept.
  if (WIFSIGNALED(status)) result.error = "killed by signal " + std::to_string(WTERMSIG(status));
  return result;
}

}  // namespace kdx::bench
