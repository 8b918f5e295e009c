// The address book's window: every control where the layout puts it, and the real program on a
// virtual display (Xvfb) driven by X events (xdotool), checked by its status lines and by the
// records it stored.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "addrdemo/main_window.h"
#include "tests/addrdemo/engine32.h"
#include "tests/support/temp_dir.h"

// Checks the address book's window in two ways, both on a private X display that the fixture
// starts for each test. One test builds the window inside the test process and compares its
// controls with a table of positions. The other spawns the real program, clicks and types at
// points taken from that same table, waits for it to exit, and only then reads its trace and its
// stored records. The fixture must have the display number before anything is drawn, and the
// window's id before any click.
extern char** environ;

namespace kdx::test {
namespace {

struct Place {
  const char* name;
  int x, y, w, h;
};

// The window's layout, in pixels of its client area.
constexpr Place kLayout[] = {
    {"lblPrimaryKey", 124, 8, 60, 13},  {"optIndexPrimary", 14, 8, 89, 13},
    {"lblLastName", 32, 30, 85, 16},    {"txtLastName", 124, 28, 185, 19},
    {"optIndexName", 14, 42, 13, 13},   {"lblFirstName", 32, 54, 85, 16},
    {"txtFirstName", 124, 52, 185, 19}, {"lblAddress", 32, 78, 85, 16},
    {"txtAddress", 124, 76, 185, 19},   {"lblCityStZip", 32, 102, 89, 16},
    {"optIndexCity", 14, 102, 13, 13},  {"optIndexState", 55, 102, 13, 13},
    {"optIndexZip", 86, 102, 13, 13},   {"txtCity", 124, 100, 93, 19},
    {"txtState", 222, 100, 23, 19},     {"txtZip", 250, 100, 59, 19},
    {"lblPhone", 32, 126, 85, 16},      {"optIndexPhone", 14, 126, 13, 13},
    {"txtPhone", 124, 124, 121, 19},    {"lblNotes", 32, 150, 85, 16},
    {"txtNotes", 124, 148, 183, 79},    {"cmdFirst", 92, 236, 33, 25},
    {"cmdPrevious", 124, 236, 77, 25},  {"cmdNext", 200, 236, 77, 25},
    {"cmdLast", 276, 236, 33, 25},      {"cmdAddNew", 332, 26, 77, 25},
    {"cmdModify", 332, 56, 77, 25},     {"cmdDelete", 332, 86, 77, 25},
    {"cmdClear", 332, 116, 77, 25},     {"cmdExit", 332, 236, 77, 25},
    {"lblStatus", 6, 283, 417, 20},
};

// Aborts on a name missing from the table, so a misspelt or newly added control stops the whole
// test binary instead of failing one check.
const Place& PlaceOf(const std::string& name) {
  for (const Place& p : kLayout) {
    if (name == p.name) return p;
  }
  std::abort();
}

// The name goes unquoted into a shell command, so it has to be a plain word. The shell exits with
// 0 only when it finds the tool.
bool OnPath(const char* tool) {
  const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A child process; killed at the end if it is still running.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    // The test for a positive pid matters: kill with pid 0 would signal the test's own process
    // group. The waitpid then reaps the child so that no zombie is left.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Runs `args` with `extra_env` added; its standard output (and, with `both`, its standard
  // error) goes to the file `out`. It inherits the descriptors that are open without
  // close-on-exec.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
             const std::string& out, bool both = false) {
    // The spawn call wants a null-terminated array of mutable pointers. They point into `args`,
    // which outlives the call.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The additions go before the inherited variables because getenv takes the first match. A
    // DISPLAY given here therefore wins over one the test was started with.
    std::vector<std::string> env_strings(extra_env);
    for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    // Pointers are taken only once `env_strings` is complete; another insertion could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty `out` the child keeps the parent's standard output.
    if (!out.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
      // The actions run in the order they were added, so descriptor 1 is already the file when 2
      // is made a copy of it.
      if (both) posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    const int result = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // After a failed spawn the pid is unspecified; zero keeps the destructor from signalling some
    // other process.
    if (result != 0) pid_ = 0;
    return result == 0;
  }

  // Waits for the child to end, at most `seconds`; its exit status, or -1.
  int Wait(int seconds) {
    // Polls ten times a second, so 30 seconds means 300 tries. A child ended by a signal gives -1
    // just as a timeout does, but after a timeout `pid_` stays set and the destructor kills the
    // child.
    for (int i = 0; i < seconds * 10; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child has been reaped and its pid may be reused, so it is forgotten here.
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(100 * 1000);
    }
    return -1;
  }

 private:
  pid_t pid_ = 0;
};

// Returns what the shell command wrote to its standard output, final newline included. The exit
// status is dropped: a command that fails or can't be started shows up as missing text, which the
// callers check for.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[256];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    pclose(pipe);
  }
  return text;
}

class RealWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    for (const char* tool : {"Xvfb", "xdotool", "xprop"}) {
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/test installs it)";
    }
    // A plain pipe has no close-on-exec flag, so Xvfb inherits the write end under the same number
    // that its command line names.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Xvfb picks a free display and writes its number to the descriptor it is given.
    ASSERT_TRUE(xvfb_.Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                             "640x480x24", "-nolisten", "tcp"},
                            {}, dir_.File("xvfb.out"), true));
    // The parent's copy of the write end has to go. If Xvfb dies early, the pipe then hangs up,
    // poll returns at once and the read gives 0, instead of the test waiting the full 30 seconds.
    close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 30000), 1) << "Xvfb did not start";
    // Zero-filled and read one byte short, so the text stays terminated.
    char number[32] = {};
    ASSERT_GT(read(fds[0], number, sizeof number - 1), 0);
    close(fds[0]);
    // Xvfb ends the number with a newline: "99\n" becomes ":99".
    display_ = std::string(":") + std::string(number).substr(0, std::string(number).find('\n'));
  }

  // A failed ASSERT leaves only this helper; the calling test goes on to its next step.
  void X(const std::string& args) {
    const std::string command = "DISPLAY=" + display_ + " xdotool " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // Aims at the control's centre, relative to `window_`, which must be set first. For cmdAddNew
  // that is 332 + 77/2 = 370 and 26 + 25/2 = 38.
  void Click(const std::string& control) {
    const Place& p = PlaceOf(control);
    X("mousemove --window " + window_ + " " + std::to_string(p.x + p.w / 2) + " " +
      std::to_string(p.y + p.h / 2) + " click 1");
  }
  // The click gives the edit the focus that the keystrokes need. The text stands in single quotes
  // for the shell, so it can't contain an apostrophe.
  void Type(const std::string& control, const std::string& text) {
    Click(control);
    X("type --delay 2 '" + text + "'");
  }

  // Declared before `xvfb_`, so destroyed after it: the server is dead before the directory
  // holding its output goes.
  TempDir dir_;
  Child xvfb_;
  std::string display_;
  std::string window_;
};

// FLTK opens the display as soon as a window is made.
TEST_F(RealWindowTest, EveryControlIsAtItsPlaceWithItsCaption) {
  // The window lives in this process, so the process's own environment has to name the display;
  // the 1 replaces an inherited value.
  setenv("DISPLAY", display_.c_str(), 1);
  addrdemo::MainWindow window;
  EXPECT_EQ(window.w(), 423);
  EXPECT_EQ(window.h(), 303);
  EXPECT_STREQ(window.label(), "Kestrel/C Test App");
  EXPECT_STREQ(window.iconlabel(), "Kestrel/C + Desktop Test");
  const auto controls = window.Controls();
  // The count catches a missing control, while PlaceOf in the loop catches one the table doesn't
  // know.
  ASSERT_EQ(controls.size(), std::size(kLayout));
  for (const auto& control : controls) {
    const Place& p = PlaceOf(control.name);
    const Fl_Widget& w = *control.widget;
    EXPECT_EQ((std::vector<int>{w.x(), w.y(), w.w(), w.h()}),
              (std::vector<int>{p.x, p.y, p.w, p.h}))
        << control.name;
    EXPECT_EQ(w.parent(), &window) << control.name;
  }
  // The ampersands belong to the stored label; FLTK turns them into underlines only when drawing.
  const std::pair<const char*, const char*> captions[] = {
      {"lblPrimaryKey", "0000000000"},
      {"optIndexPrimary", "Primary Key"},
      {"lblLastName", "&Last Name:"},
      {"lblFirstName", "&First Name:"},
      {"lblAddress", "&Address:"},
      {"lblCityStZip", "&City/     St/      Zip:"},
      {"lblPhone", "Ph&one:"},
      {"lblNotes", "No&tes:"},
      {"cmdPrevious", "&Prev"},
      {"cmdNext", "&Next"},
      {"cmdAddNew", "A&dd New"},
      {"cmdModify", "&Modify"},
      {"cmdDelete", "De&lete"},
      {"cmdClear", "Clea&r"},
      {"cmdExit", "E&xit"},
  };
  for (const auto& [name, caption] : captions) {
    for (const auto& control : controls) {
      if (std::string(control.name) == name) EXPECT_STREQ(control.widget->label(), caption) << name;
    }
  }
  for (const char* name : {"cmdFirst", "cmdPrevious", "cmdNext", "cmdLast"}) {
    for (const auto& control : controls) {
      if (std::string(control.name) == name) EXPECT_NE(control.widget->image(), nullptr) << name;
    }
  }
}

TEST_F(RealWindowTest, TypedRecordsAreStoredAndSteppedThroughInCityOrder) {
  // A local, so it is destroyed before the fixture's Xvfb and the program never outlives its
  // display.
  Child demo;
  ASSERT_TRUE(demo.Start({ADDRDEMO_PATH, "--trace", dir_.path()}, {"DISPLAY=" + display_},
                         dir_.File("trace.txt")));
  // The search blocks until the window is visible, and timeout bounds that wait. If it expires,
  // the output is empty and the assertion below fails.
  window_ = Output("DISPLAY=" + display_ +
                   " timeout 30 xdotool search --sync --onlyvisible --name '^Kestrel/C Test App$'");
  // The search prints one id per line; the first is kept.
  window_ = window_.substr(0, window_.find('\n'));
  ASSERT_FALSE(window_.empty()) << "the window did not appear";

  // The client area and its fixed size as the window manager is told it.
  const std::string geometry =
      Output("DISPLAY=" + display_ + " xdotool getwindowgeometry --shell " + window_);
  EXPECT_NE(geometry.find("WIDTH=423"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("HEIGHT=303"), std::string::npos) << geometry;
  const std::string hints = Output("DISPLAY=" + display_ + " xprop -id " + window_);
  EXPECT_NE(hints.find("program specified minimum size: 423 by 303"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified maximum size: 423 by 303"), std::string::npos) << hints;
  EXPECT_NE(hints.find("WM_NAME(STRING) = \"Kestrel/C Test App\""), std::string::npos) << hints;
  EXPECT_NE(hints.find("WM_ICON_NAME(STRING) = \"Kestrel/C + Desktop Test\""), std::string::npos)
      << hints;

  Type("txtLastName", "Hopper");
  Type("txtFirstName", "Grace");
  Type("txtCity", "Arlington");
  Click("cmdAddNew");
  // Typing adds to what an edit holds, so the first person's text is cleared before the second is
  // entered.
  Click("cmdClear");
  Type("txtLastName", "Lovelace");
  Type("txtFirstName", "Ada");
  Type("txtCity", "London");
  Type("txtNotes", "Wrote the first program.");
  Click("cmdAddNew");
  // The third through the & shortcuts: Clear, then each label's letter puts the focus in its
  // edit, and Add New.
  X("key alt+r alt+l");
  X("type Turing");
  X("key alt+f");
  X("type Alan");
  X("key alt+c");
  X("type Manchester");
  X("key alt+d");
  // By city the records run Arlington, London, Manchester: First shows Hopper, two Nexts reach
  // Turing, and the third has nowhere to go.
  Click("optIndexCity");
  Click("cmdFirst");
  Click("cmdNext");
  Click("cmdNext");
  Click("cmdNext");  // past the last city
  Click("cmdExit");
  // The exit comes before the reads below, so the trace is complete and the program no longer has
  // the dataset open.
  ASSERT_EQ(demo.Wait(30), 0);

  const std::string trace = ReadWholeFile(dir_.File("trace.txt"));
  // Exact equality also rules out extra lines: one KST_OK covers the two later adds and the three
  // moves that succeed.
  EXPECT_EQ(trace,
            "status: KST_NOT_FOUND\n"  // the first add found no last record
            "status: KST_OK\n"         // the later ones did
            "status: KST_NOT_FOUND\n"  // Next past the last city
            "beep\n");

  Engine32 engine;
  int32_t handle = engine.Open(dir_.File("ADDRTEST.ISD"));
  ASSERT_NE(handle, 0);
  // Each name field starts with its length as a byte, such as \x06 for Hopper. Literals are split
  // before "Ada" and "Alan" because A is a hex digit and would be swallowed by the escape.
  const std::pair<const char*, std::string> expected[] = {
      {"0000000001",
       RecordOf({"Hopper\x02Grace", "\x06Hopper", "\x05Grace", "", "Arlington", "", "", "", ""})},
      {"0000000002", RecordOf({"Lovelace\x02"
                               "Ada",
                               "\x08Lovelace",
                               "\x03"
                               "Ada",
                               "", "London", "", "", "", "Wrote the first program."})},
      {"0000000003", RecordOf({"Turing\x02"
                               "Alan",
                               "\x06Turing",
                               "\x04"
                               "Alan",
                               "", "Manchester", "", "", "", ""})},
  };
  // The same call is repeated, and each time must step to the next primary key; the keys follow
  // the order of adding.
  for (const auto& [key, record] : expected) {
    std::string primary, stored;
    ASSERT_EQ(engine.GetRaw(handle, 0, 2, &primary, &stored), KST_OK);
    EXPECT_EQ(primary, key);
    EXPECT_EQ(stored, record) << key;
  }
  std::string primary, stored;
  // A fourth step finding nothing proves that exactly three records were stored.
  EXPECT_EQ(engine.GetRaw(handle, 0, 2, &primary, &stored), KST_NOT_FOUND);
  EXPECT_EQ(engine.close(&handle), KST_OK);
}

}  // namespace
}  // namespace kdx::test
