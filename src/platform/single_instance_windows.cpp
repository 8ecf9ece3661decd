#include "platform/single_instance.hpp"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "platform/paths.hpp"
#include "platform/unique_handle_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace tarvel::platform {
namespace fs = std::filesystem;
namespace {

// How long a later launch keeps trying while the first copy is still starting up.
constexpr auto kHandOverDeadline = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::milliseconds(5);
constexpr DWORD kMessageLimit = 64 * 1024;
constexpr char kAck = '!';

std::string failed(std::string_view what) { return fmt::format("{} failed: {}", what, last_error_text()); }

// The user's SID as text: it keys the mutex and the pipe, so each user of the machine has a first copy of their own.
std::expected<std::wstring, std::string> user_sid() {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token))
    return std::unexpected(failed("OpenProcessToken"));
  const UniqueHandle token(raw_token);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<std::byte> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    return std::unexpected(failed("GetTokenInformation"));
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return std::unexpected(failed("ConvertSidToStringSidW"));
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

// One instance per connection, in message mode so a launch arrives whole; local callers only.
HANDLE create_pipe(const std::wstring& name, bool first) {
  const DWORD open_mode = PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return CreateNamedPipeW(name.c_str(), open_mode,
                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                          PIPE_UNLIMITED_INSTANCES, kMessageLimit, kMessageLimit, 0, nullptr);
}

// Waits for one overlapped transfer on `pipe`, cancelling it at the deadline.
bool finish_io(HANDLE pipe, OVERLAPPED& io, BOOL started, DWORD& transferred,
               std::chrono::steady_clock::time_point deadline) {
  if (!started && GetLastError() != ERROR_IO_PENDING) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (WaitForSingleObject(io.hEvent, static_cast<DWORD>(std::max<long long>(left.count(), 0))) != WAIT_OBJECT_0) {
    CancelIo(pipe);
    GetOverlappedResult(pipe, &io, &transferred, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe, &io, &transferred, FALSE);
}

// Sends the launch to the running copy; true once it has acknowledged before the deadline (a copy that has
// not started listening yet leaves the launch waiting in its pipe).
bool hand_over(const std::wstring& pipe_name, const std::string& message,
               std::chrono::steady_clock::time_point deadline) {
  UniqueHandle pipe(CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr));
  const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!pipe || !event || !SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) return false;
  OVERLAPPED io{};
  io.hEvent = event.get();
  DWORD transferred = 0;
  const BOOL wrote = WriteFile(pipe.get(), message.data(), static_cast<DWORD>(message.size()), nullptr, &io);
  if (!finish_io(pipe.get(), io, wrote, transferred, deadline) || transferred != message.size()) return false;
  char reply = 0;
  io = OVERLAPPED{};
  io.hEvent = event.get();
  ResetEvent(event.get());
  const BOOL read = ReadFile(pipe.get(), &reply, 1, nullptr, &io);
  return finish_io(pipe.get(), io, read, transferred, deadline) && transferred == 1 && reply == kAck;
}

// One launch from a connected pipe instance: the whole message, then the acknowledgement.
std::optional<std::string> receive(HANDLE pipe) {
  std::string message(kMessageLimit, '\0');
  DWORD read = 0;
  if (!ReadFile(pipe, message.data(), kMessageLimit, &read, nullptr)) return std::nullopt;
  message.resize(read);
  DWORD written = 0;
  WriteFile(pipe, &kAck, 1, &written, nullptr);
  FlushFileBuffers(pipe);
  return message;
}

}  // namespace

// Named objects need no folder; the local data folder stands in for callers that want one.
std::expected<fs::path, std::string> runtime_folder(std::string_view) { return local_data_dir(); }

// The owned mutex, the first pipe instance (holding the name from the start) and the thread serving it.
struct SingleInstance::Guard {
  ~Guard() { release(); }
  void stop_listening();
  void release();

  UniqueHandle mutex;
  UniqueHandle first_pipe;
  std::wstring pipe_name;
  std::atomic<bool> stopping{false};
  std::atomic<bool> finished{false};
  std::thread server;
};

// Windows has no main loop of the platform's to run on: `on_handover` runs on the guard's own thread, and the
// window shell posts it to its window.
void SingleInstance::listen(Handover on_handover) {
  guard_->stop_listening();
  guard_->stopping = false;
  guard_->finished = false;
  guard_->server = std::thread([guard = guard_.get(), on_handover = std::move(on_handover)] {
    UniqueHandle pipe = std::move(guard->first_pipe);
    while (!guard->stopping) {
      if (!pipe) pipe = UniqueHandle(create_pipe(guard->pipe_name, false));
      if (!pipe) break;
      const bool connected = ConnectNamedPipe(pipe.get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
      if (connected && !guard->stopping) {
        const auto message = receive(pipe.get());
        if (message) on_handover(SingleInstance::read_launch_message(*message));
      }
      DisconnectNamedPipe(pipe.get());
    }
    // Kept so a later launch still finds the name taken until release.
    guard->first_pipe = std::move(pipe);
    guard->finished = true;
  });
}

std::expected<std::optional<SingleInstance>, std::string> SingleInstance::acquire(const fs::path&,
                                                                                  std::string_view identifier,
                                                                                  const std::vector<std::string>& args,
                                                                                  const std::string& working_dir) {
  const auto sid = user_sid();
  if (!sid) return std::unexpected(sid.error());
  const std::wstring name = to_utf16(identifier) + L"-" + *sid;
  const std::wstring pipe_name = L"\\\\.\\pipe\\" + name;
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str()));
  if (!mutex) return std::unexpected(failed("CreateMutexW"));
  const std::string message = launch_message(args, working_dir);

  const auto deadline = std::chrono::steady_clock::now() + kHandOverDeadline;
  while (true) {
    // Whoever owns the mutex is the running copy; one that ended without letting go leaves it abandoned to us.
    const DWORD waited = WaitForSingleObject(mutex.get(), 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      UniqueHandle pipe(create_pipe(pipe_name, true));
      if (!pipe) {
        const std::string error = failed("CreateNamedPipeW");
        ReleaseMutex(mutex.get());
        return std::unexpected(error);
      }
      auto guard = std::make_unique<Guard>();
      guard->mutex = std::move(mutex);
      guard->first_pipe = std::move(pipe);
      guard->pipe_name = pipe_name;
      return std::optional<SingleInstance>(SingleInstance(std::move(guard)));
    }
    if (waited != WAIT_TIMEOUT) return std::unexpected(failed("WaitForSingleObject"));
    if (hand_over(pipe_name, message, deadline)) return std::optional<SingleInstance>();
    if (std::chrono::steady_clock::now() > deadline)
      return std::unexpected(std::string("another copy of the program is running but does not answer"));
    std::this_thread::sleep_for(kRetryPause);
  }
}

SingleInstance::SingleInstance(std::unique_ptr<Guard> guard) : guard_(std::move(guard)) {}
SingleInstance::SingleInstance(SingleInstance&& other) noexcept = default;
SingleInstance::~SingleInstance() = default;

// The server waits in ConnectNamedPipe; connections of our own wake it until it has seen that it must stop
// (one made while it is between two clients finds the pipe busy).
void SingleInstance::Guard::stop_listening() {
  if (!server.joinable()) return;
  stopping = true;
  while (!finished) {
    UniqueHandle wake(
        CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    std::this_thread::sleep_for(kRetryPause);
  }
  server.join();
}

// Meant for the thread that acquired the guard: only the owner can let go of the mutex; from any other thread
// it is left abandoned, which the next copy takes as free all the same.
void SingleInstance::Guard::release() {
  stop_listening();
  first_pipe.reset();
  if (mutex) {
    ReleaseMutex(mutex.get());
    mutex.reset();
  }
}

void SingleInstance::release() {
  if (guard_) guard_->release();
}

}  // namespace tarvel::platform
