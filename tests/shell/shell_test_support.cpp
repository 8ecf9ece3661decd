/*
 * Gives the shell tests an X display of their own, runs the program as a child process in a home
 * of its own, and observes it from outside. OwnDisplay and ProgramRun each own one child: the
 * constructor spawns it, a pid_ of -1 marks a failed start, and the destructor ends it. wait_exit
 * is where the program is reaped, and the status it keeps turns later kills into no-ops. The free
 * functions drive the test's own GLib loop, search /proc for child processes, or poll the main
 * window.
 */
#include "shell_test_support.hpp"

#include "test_support.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tarvel::test {
namespace fs = std::filesystem;

OwnDisplay::OwnDisplay() {
  int number_pipe[2];
  if (pipe(number_pipe) != 0) return;
  // Xvfb inherits the write end of the pipe and reports the display number it picked there, so
  // tests running side by side need not agree on one.
  const std::string fd = std::to_string(number_pipe[1]);
  // No reset when the last client leaves: a test's short probes would otherwise reset the server just as the
  // program connects, and the program finds no display.
  const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen",  "0",
                        "800x600x24", "-nolisten",  "tcp",      "-noreset", nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid_, "Xvfb", &quiet, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&quiet);
  // The parent's copy has to be closed: if Xvfb dies without writing, the pipe then hangs up and
  // the read gets 0 bytes at once, instead of poll waiting its full 10 s.
  close(number_pipe[1]);
  pollfd ready{number_pipe[0], POLLIN, 0};
  char number[16] = {};
  // One byte of the zeroed buffer stays unread, so the text is always terminated for strcspn.
  // "99\n" becomes ":99"; on a timeout or an early end no name is set.
  if (pid_ > 0 && poll(&ready, 1, 10000) == 1 && read(number_pipe[0], number, sizeof number - 1) > 0)
    name_ = ":" + std::string(number, std::strcspn(number, "\n"));
  close(number_pipe[0]);
}

OwnDisplay::~OwnDisplay() {
  // A pid of -1 must not reach kill, where it means every process the user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool have_display() {
  // GTK is initialised once per process and the answer kept, so the display has to be in the
  // environment before the first call.
  static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
  return ready;
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    // Iterates without blocking, since a sleeping loop could miss the deadline; the 1 ms pause
    // keeps an idle wait from using a full core.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

fs::path runtime_dir_of(const fs::path& home) { return home / "run"; }

ProgramRun::ProgramRun(const fs::path& home, std::vector<std::string> args, const std::vector<std::string>& env,
                       const fs::path& program) {
  fs::create_directories(home);
  fs::create_directories(runtime_dir_of(home));
  // The runtime directory is expected to be accessible to its owner alone, whatever the umask
  // left.
  fs::permissions(runtime_dir_of(home), fs::perms::owner_all, fs::perm_options::replace);
  // A lookup that takes the first match sees these four, then the caller's `env`, then what the
  // test process inherited. So `env` overrides inherited variables but not these four.
  std::vector<std::string> variables = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime_dir_of(home).string(),
                                        "XDG_DATA_HOME=" + (home / "data").string(),
                                        "XDG_CONFIG_HOME=" + (home / "config").string()};
  variables.insert(variables.end(), env.begin(), env.end());
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto name = text.substr(0, text.find('='));
    if (name != "HOME" && name != "XDG_RUNTIME_DIR" && name != "XDG_DATA_HOME" && name != "XDG_CONFIG_HOME")
      variables.push_back(text);
  }
  // envp and argv point into the strings of `variables` and `args`, so neither vector may change
  // once its pointers are taken; the program's name is therefore inserted before argv is filled.
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), program.string());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // posix_spawn returns an error number and leaves the pid unspecified on failure, hence the
  // explicit -1.
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ProgramRun::~ProgramRun() {
  if (pid_ > 0 && !status_) kill_hard();
}

std::optional<int> ProgramRun::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_ && pid_ > 0) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // An end by signal is reported as a shell does: SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // Checked after waitpid, so even a limit of 0 looks once.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(2ms);
  }
  return status_;
}

void ProgramRun::kill_hard() {
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  // Reaps the killed child, which would otherwise stay as a zombie, and records its status.
  wait_exit(10s);
}

std::vector<pid_t> descendants_named(pid_t root, const std::string& name) {
  std::vector<std::pair<pid_t, pid_t>> parent_of;  // (pid, parent)
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string id = entry.path().filename();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends between the listing and the read leaves an empty text, not a read error.
    const std::string text = read_file(entry.path() / "stat");
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so read after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    // For "12 (a) b) S 7 ..." the text after the last ')' is " S 7 ...", which gives state S and
    // parent 7.
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    parent_of.emplace_back(std::stoi(id), parent);
  }
  std::vector<pid_t> tree = {root};
  // The list grows while it is walked, level by level, so it is indexed: push_back may invalidate
  // iterators.
  for (std::size_t at = 0; at < tree.size(); ++at)
    for (const auto& [pid, parent] : parent_of)
      if (parent == tree[at]) tree.push_back(pid);
  std::vector<pid_t> named;
  // Starts at 1 because the root itself is not its own descendant. The name is compared with the
  // file name of the first command-line argument, so "/usr/bin/x" matches "x".
  for (std::size_t at = 1; at < tree.size(); ++at) {
    std::ifstream cmdline("/proc/" + std::to_string(tree[at]) + "/cmdline");
    std::string program;
    std::getline(cmdline, program, '\0');
    if (fs::path(program).filename() == name) named.push_back(tree[at]);
  }
  return named;
}

// Waits for either state, shown or hidden, and gives up after 30 s.
bool wait_shown(const ProgramRun& run, bool visible) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (main_window_of(run.pid()).viewable == visible) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace tarvel::test
