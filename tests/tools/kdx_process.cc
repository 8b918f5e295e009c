/*
 * Starts the tool with fork and execv, feeds it through a pipe and collects its exit code and
 * output. Output goes to temporary files rather than pipes, so the tool cannot block on a full
 * output pipe while the test is still writing input. The constructor starts the process,
 * WriteInput and Signal act on it while it runs, and Wait ends the input, reaps it and reads both
 * files; the destructor deletes them.
 */
#include "tests/tools/kdx_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace kdx::test {

namespace {

// mkstemp creates the file as well as naming it, so the name stays taken after the descriptor is
// closed.
std::string TempFile() {
  char pattern[] = "/tmp/kdx-output-XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return pattern;
}

}  // namespace

KdxProcess::KdxProcess(const std::vector<std::string>& args)
    : out_path_(TempFile()), err_path_(TempFile()) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  // A test that closes the pipe early must not die of SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(pipe_fds[0], STDIN_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    const int out = ::open(out_path_.c_str(), O_WRONLY | O_TRUNC);
    const int err = ::open(err_path_.c_str(), O_WRONLY | O_TRUNC);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::signal(SIGPIPE, SIG_DFL);
    std::vector<char*> argv;
    // execv wants pointers to non-const char but does not write through them. The list must end
    // with a null pointer.
    argv.push_back(const_cast<char*>(KDX_TOOL_PATH));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(KDX_TOOL_PATH, argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[0]);
  input_ = pipe_fds[1];
}

KdxProcess::~KdxProcess() {
  if (pid_ > 0) (void)Wait();
  ::unlink(out_path_.c_str());
  ::unlink(err_path_.c_str());
}

// Blocks while the pipe is full, so on return the program has read all but what the pipe still
// holds.
void KdxProcess::WriteInput(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(input_, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // the program stopped reading
    done += static_cast<size_t>(wrote);
  }
}

void KdxProcess::CloseInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

void KdxProcess::Signal(int signal) {
  ::kill(pid_, signal);
}

KdxResult KdxProcess::Wait() {
  // Closing comes first: a program that reads to the end of its input would otherwise never
  // finish, and waitpid would not return.
  CloseInput();
  KdxResult result;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Marks the process as reaped, so the destructor does not wait a second time.
  pid_ = -1;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadWholeFile(out_path_);
  result.err = ReadWholeFile(err_path_);
  return result;
}

KdxResult RunKdx(const std::vector<std::string>& args, const std::string& input) {
  KdxProcess process(args);
  process.WriteInput(input);
  return process.Wait();
}

}  // namespace kdx::test
