#include "shell_test_support.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace tarvel::test {
namespace fs = std::filesystem;

bool have_display() {
  static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
  return ready;
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

fs::path runtime_dir_of(const fs::path& home) { return home / "run"; }

ProgramRun::ProgramRun(const fs::path& home) {
  fs::create_directories(home);
  fs::create_directories(runtime_dir_of(home));
  fs::permissions(runtime_dir_of(home), fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> variables = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime_dir_of(home).string(),
                                        "XDG_DATA_HOME=" + (home / "data").string(),
                                        "XDG_CONFIG_HOME=" + (home / "config").string()};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto name = text.substr(0, text.find('='));
    if (name != "HOME" && name != "XDG_RUNTIME_DIR" && name != "XDG_DATA_HOME" && name != "XDG_CONFIG_HOME")
      variables.push_back(text);
  }
  std::vector<char*> env;
  for (auto& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);
  std::string program = TARVEL_GUI_PATH;
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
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
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(2ms);
  }
  return status_;
}

void ProgramRun::kill_hard() {
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  wait_exit(10s);
}

namespace {

std::optional<Window> find_window(Display* display, Window parent, pid_t pid) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  Window root_return, parent_return, *children = nullptr;
  unsigned count = 0;
  if (pid_atom == None || !XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return {};
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && items == 1) {
      char* name = nullptr;
      XWindowAttributes attributes;
      // GTK also makes small helper windows with the same title (the client leader, the tray fallback);
      // the main window is the big one.
      if (*reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid) &&
          XFetchName(display, children[i], &name) && name != nullptr && std::strcmp(name, "tarvel-gui") == 0 &&
          XGetWindowAttributes(display, children[i], &attributes) && attributes.width >= 200)
        found = children[i];
      if (name != nullptr) XFree(name);
    }
    if (data != nullptr) XFree(data);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

XWindowState main_window_of(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  XWindowState state;
  if (auto window = find_window(display, DefaultRootWindow(display), pid)) {
    XWindowAttributes attributes;
    state.exists = true;
    state.viewable = XGetWindowAttributes(display, *window, &attributes) && attributes.map_state == IsViewable;
  }
  XCloseDisplay(display);
  return state;
}

bool request_close(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const auto window = find_window(display, DefaultRootWindow(display), pid);
  if (window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, *window, False, NoEventMask, &event);
    XFlush(display);
  }
  XCloseDisplay(display);
  return window.has_value();
}

}  // namespace tarvel::test
