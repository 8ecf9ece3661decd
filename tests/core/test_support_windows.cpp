/*
 * Drives the child through Win32 handles and finds free loopback ports through Winsock. The
 * constructor lays out the folder, starts the program on two pipes and keeps our ends in Child,
 * whose destructor closes whatever is still open. Shutting down goes in a fixed order: close the
 * input, wait up to 10 s, kill if needed, then release the handles.
 */
#include "test_support.hpp"

#include <windows.h>
#include <winsock2.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tarvel::test {
namespace fs = std::filesystem;

namespace {

void close_handle(HANDLE& handle) {
  if (handle != nullptr) CloseHandle(std::exchange(handle, nullptr));
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// One end inheritable, for the child; the other stays ours.
Pipe make_pipe(bool child_reads) {
  // Both ends start out inheritable, so the flag is taken off ours afterwards. If the child
  // inherited the write end of its own input, closing ours would not end that input.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Pipe pipe;
  if (!CreatePipe(&pipe.read, &pipe.write, &inherit, 0)) throw std::runtime_error("pipe");
  SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

}  // namespace

struct InvokeProcess::Child {
  HANDLE process = nullptr;
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  ~Child() {
    close_handle(input);
    close_handle(output);
    close_handle(process);
  }
};

std::uint16_t free_loopback_port() {
  WSADATA data{};
  // Socket calls fail in a process that has not called WSAStartup; calling it again is allowed.
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (probe == INVALID_SOCKET || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no free loopback port");
  ::closesocket(probe);
  return ntohs(address.sin_port);
}

InvokeProcess::InvokeProcess(const fs::path& folder) : child_(std::make_unique<Child>()) {
  fs::create_directories(folder / "data" / "bin");
  fs::copy_file(TARVEL_INVOKE_PATH, folder / "tarvel-invoke.exe");
  fs::copy_file(TARVEL_STAND_IN_ENGINE_PATH, folder / "data" / "bin" / "tarvel.exe");
  Pipe input = make_pipe(true);
  Pipe output = make_pipe(false);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles below would be ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.read;
  startup.hStdOutput = output.write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  const fs::path program = folder / "tarvel-invoke.exe";
  // CreateProcessW may write into the command line, so it gets a buffer that can be changed. The
  // quotes keep a folder name with spaces in one argument.
  std::wstring line = L"\"" + program.wstring() + L"\"";
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &startup, &process);
  // A started child has its own copies by now. Keeping our write end of its output would hide the
  // end of that pipe from read_more().
  close_handle(input.read);
  close_handle(output.write);
  // Stored before the check, so that on a throw Child's destructor closes them.
  child_->input = input.write;
  child_->output = output.read;
  if (!started) throw std::runtime_error("cannot start tarvel-invoke");
  CloseHandle(process.hThread);
  child_->process = process.hProcess;
}

InvokeProcess::~InvokeProcess() {
  close_input();
  // It stops its engine once its input ends; one that hangs is killed after 10 s.
  if (child_->process != nullptr && WaitForSingleObject(child_->process, 10'000) != WAIT_OBJECT_0) {
    kill();
    WaitForSingleObject(child_->process, INFINITE);
  }
}

void InvokeProcess::send(const core::Json& request) {
  const std::string line = request.dump() + "\n";
  DWORD written = 0;
  if (!WriteFile(child_->input, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
      written != line.size())
    throw std::runtime_error("cannot write to tarvel-invoke");
}

bool InvokeProcess::read_more(std::chrono::steady_clock::time_point until) {
  // An anonymous pipe has no timed read: look, and read only what is there.
  DWORD available = 0;
  for (;;) {
    // A failed peek is taken as the end of the output. Data is looked for before the deadline, so
    // bytes already there are returned even when the time is up.
    if (!PeekNamedPipe(child_->output, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available > 0) break;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  char chunk[65536];
  DWORD got = 0;
  if (!ReadFile(child_->output, chunk, std::min<DWORD>(available, sizeof chunk), &got, nullptr) || got == 0)
    return false;
  buffer_.append(chunk, got);
  return true;
}

// The handle becomes null, so the destructor can call this again after a test has.
void InvokeProcess::close_input() { close_handle(child_->input); }

// 137 becomes the exit code that wait() then returns.
void InvokeProcess::kill() { TerminateProcess(child_->process, 137); }

std::uint32_t InvokeProcess::pid() const { return GetProcessId(child_->process); }

// Its exit code: Windows has no wait status to decode.
int InvokeProcess::wait() {
  // The handle stays open, so the destructor's own wait finds the process ended and returns at
  // once.
  WaitForSingleObject(child_->process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child_->process, &code);
  return static_cast<int>(code);
}

}  // namespace tarvel::test
