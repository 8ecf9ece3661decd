/*
 * Gives a test a private system bus with a fake service on it and points DBUS_SYSTEM_BUS_ADDRESS
 * there while the object lives. The constructor starts a Python launcher, waits for the address it
 * prints and sets the variable; the destructor ends the launcher through its input and puts the
 * old value back. The variable belongs to the whole process, so objects whose lives overlap must
 * be destroyed in reverse order.
 */
#include "fake_system_bus.hpp"

#include "piped_child_linux.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tarvel::test {
namespace {

constexpr const char* kAddressVariable = "DBUS_SYSTEM_BUS_ADDRESS";

// The first line the launcher writes: the bus address, once the service answers on it.
std::string read_address(int output) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.empty() || line.back() != '\n') {
    // Worked out anew in each round, so the 20 s cover the whole wait even if the address arrives
    // in pieces.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{output, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
      throw std::runtime_error("the fake system bus did not start within 20 s");
    char chunk[256];
    const ssize_t got = ::read(output, chunk, sizeof chunk);
    if (got <= 0) throw std::runtime_error("the fake system bus ended before it started");
    line.append(chunk, static_cast<std::size_t>(got));
  }
  line.pop_back();
  return line;
}

}  // namespace

FakeSystemBus::FakeSystemBus(const FakeService& service, const core::Json& parameters) {
  // Kept as a copy for the destructor; if the variable was not set, it is removed again instead of
  // being left empty.
  if (const char* previous = std::getenv(kAddressVariable)) previous_address_ = previous;
  const std::string folder = TARVEL_DBUS_FIXTURES;
  const std::string launcher = folder + "/system_bus.py";
  const std::string fixture = service.fixture.empty() ? "none" : folder + "/" + service.fixture;
  const std::string parameter_text = parameters.dump();
  const std::string log = (scratch_ / "calls.log").string();
  // Debian's own Python: python3-dbusmock is installed for it, whatever else PATH offers first.
  const PipedChild child =
      spawn_piped({"/usr/bin/python3", launcher, fixture, service.bus_name, service.object_path, parameter_text, log});
  pid_ = child.pid;
  input_ = child.input;
  // The destructor does not run when a constructor throws, so the pipes and the child have to be
  // cleared up here. Closing the input comes before the wait, as it is what tells the launcher to
  // end.
  try {
    const std::string address = read_address(child.output);
    ::close(child.output);
    ::setenv(kAddressVariable, address.c_str(), 1);
  } catch (...) {
    ::close(child.output);
    ::close(input_);
    ::waitpid(pid_, nullptr, 0);
    throw;
  }
}

FakeSystemBus::~FakeSystemBus() {
  // End of input stops the service and then the bus.
  ::close(input_);
  ::waitpid(pid_, nullptr, 0);
  if (previous_address_)
    ::setenv(kAddressVariable, previous_address_->c_str(), 1);
  else
    ::unsetenv(kAddressVariable);
}

std::vector<std::string> FakeSystemBus::calls(std::string_view method) const {
  std::istringstream log(read_file(scratch_ / "calls.log"));
  std::vector<std::string> found;
  // Each line: "TIME METHOD ARGS...".
  for (std::string line; std::getline(log, line);) {
    // For `12.5 Ping a b` the name starts at 5 and the result is `a b`; `12.5 Ping` gives an empty
    // string. The blank required after the name keeps `PingAll` from matching `Ping`.
    const auto name_at = line.find(' ') + 1;
    const std::string_view rest = std::string_view(line).substr(name_at);
    if (rest == method) found.emplace_back();
    if (rest.starts_with(std::string(method) + ' ')) found.emplace_back(rest.substr(method.size() + 1));
  }
  return found;
}

}  // namespace tarvel::test
