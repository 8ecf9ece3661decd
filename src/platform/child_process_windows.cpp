/*
 * Starts a child suspended, puts it in a job object and only then lets it run, so the job holds
 * the child and what it starts. Output comes through named pipes opened for overlapped reads,
 * which lets read_some wait for data and for a wake event at the same time. A shared GroupLeader
 * owns the process and job handles, and ChildProcess asks it for the exit code or to end the
 * group. The handles a child inherits are created, used and closed under one lock.
 */
#include <atomic>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "platform/process_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace tarvel::platform {
namespace {

std::atomic<std::uint64_t> next_spawn_id{1};
// Together with the process id, this gives each pipe of this process its own name.
std::atomic<std::uint32_t> next_pipe_number{1};

// Every inheritable handle exists only while this lock is held: a child started on another thread in
// between would inherit our pipe ends (Wine ignores PROC_THREAD_ATTRIBUTE_HANDLE_LIST) and keep them open.
std::mutex inheritable_handles;

struct PipeEnds {
  UniqueHandle read;   // ours, overlapped
  UniqueHandle write;  // the child's, inheritable
};

std::expected<PipeEnds, std::string> make_pipe() {
  const std::wstring name =
      to_utf16(fmt::format(R"(\\.\pipe\tarvel-{}-{})", GetCurrentProcessId(), next_pipe_number.fetch_add(1)));
  // Anonymous pipes do not support overlapped reads, hence a named one. It allows a single
  // instance, and creation fails if the name is already taken.
  UniqueHandle read(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024, 0, nullptr));
  if (!read) return detail::last_os_error();
  // Only the write end is inheritable; the read end was made without attributes and stays in this
  // process.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Opening the name connects the two ends, so no ConnectNamedPipe is needed. The handle is not
  // overlapped, as ordinary programs expect of their standard output.
  UniqueHandle write(
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!write) return detail::last_os_error();
  return PipeEnds{std::move(read), std::move(write)};
}

std::expected<UniqueHandle, std::string> open_null(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle null(
      CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  if (!null) return detail::last_os_error();
  return null;
}

// A job that ends every process in it once its last handle is closed.
std::expected<UniqueHandle, std::string> make_kill_on_close_job() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return detail::last_os_error();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Windows also closes the handle when this program ends or crashes, so the children go with it.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return detail::last_os_error();
  return job;
}

OutputPipe output_pipe_from(UniqueHandle read_end) {
  auto handle = std::make_shared<OutputPipe::Handle>();
  handle->pipe = std::move(read_end);
  // Both events are manual-reset. Nothing here resets wake, so an interrupt sent while no read is
  // running is still seen by the next one.
  handle->wake = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  handle->finished = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  return OutputPipe(std::move(handle));
}

struct StartedProcess {
  PROCESS_INFORMATION info{};
  UniqueHandle stdout_read;
  UniqueHandle stderr_read;
};

// Creates the child suspended with its standard streams; the inheritable ends are gone when this returns.
std::expected<StartedProcess, std::string> create_suspended(const std::filesystem::path& program,
                                                            const std::vector<std::string>& args, bool pipe_output) {
  // CreateProcessW may write into the command line, so it gets a buffer of its own rather than a
  // constant.
  std::wstring line = command_line(program, args);
  // Declared before the handles below, so it is released only after they are closed, on the error
  // paths too.
  std::lock_guard lock(inheritable_handles);
  auto input = open_null(GENERIC_READ);
  if (!input) return std::unexpected(input.error());
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  auto null_output = open_null(GENERIC_WRITE);
  if (!null_output) return std::unexpected(null_output.error());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input->get();
  startup.hStdOutput = out->write.get();
  // Without pipe_output, errors go to NUL and both ends of the err pipe close on return.
  startup.hStdError = pipe_output ? err->write.get() : null_output->get();
  StartedProcess started;
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                      &started.info))
    return detail::last_os_error();
  started.stdout_read = std::move(out->read);
  if (pipe_output) started.stderr_read = std::move(err->read);
  return started;
}

}  // namespace

namespace detail {

std::unexpected<std::string> last_os_error() { return std::unexpected(last_error_text()); }

std::expected<std::optional<int>, std::string> GroupLeader::peek() const {
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return last_os_error();
  // STILL_ACTIVE is also a code a process may end with; the process handle tells the two apart.
  if (code == STILL_ACTIVE && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) return std::nullopt;
  return static_cast<int>(code);
}

}  // namespace detail

std::expected<std::size_t, std::string> OutputPipe::read_some(char* buffer, std::size_t size) {
  Handle& pipe = *handle_;
  // ReadFile counts in a DWORD, so one call asks for at most 1 GiB; a larger buffer is simply
  // filled in part.
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
  if (pipe.draining) {
    // Only what the pipe already holds: an empty pipe now counts as its end.
    DWORD available = 0;
    if (!PeekNamedPipe(pipe.pipe.get(), nullptr, 0, nullptr, &available, nullptr) || available == 0) return 0;
  }
  OVERLAPPED overlapped{};
  overlapped.hEvent = pipe.finished.get();
  ResetEvent(pipe.finished.get());
  DWORD got = 0;
  // A read that completes at once also goes on to GetOverlappedResult, which supplies the byte
  // count. A broken pipe means that the write ends are closed, the normal end of the output.
  if (!ReadFile(pipe.pipe.get(), buffer, wanted, nullptr, &overlapped)) {
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE) return 0;
    if (error != ERROR_IO_PENDING) return detail::last_os_error();
    const HANDLE events[2] = {pipe.finished.get(), pipe.wake.get()};
    // If both events are set, the lower index wins, so finished data goes before the interrupt.
    // CancelIoEx only asks for the cancel: buffer and overlapped stay in use by the system until
    // GetOverlappedResult has waited for the read to end.
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      pipe.draining = true;
      CancelIoEx(pipe.pipe.get(), &overlapped);
    }
  }
  // After a cancel the read may still have completed with data; the result says which.
  if (!GetOverlappedResult(pipe.pipe.get(), &overlapped, &got, TRUE)) {
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_OPERATION_ABORTED) return 0;
    return detail::last_os_error();
  }
  return got;
}

std::function<void()> OutputPipe::interrupter() const {
  // Shares ownership of the handle, so the event still exists if this is called after the
  // OutputPipe is gone.
  return [handle = handle_] { SetEvent(handle->wake.get()); };
}

std::uint32_t ChildProcess::pid() const { return leader_->pid; }
std::uint64_t ChildProcess::spawn_id() const { return leader_->spawn_id; }
std::expected<std::optional<int>, std::string> ChildProcess::try_exit_code() const { return leader_->peek(); }
void ChildProcess::terminate() { leader_->kill_group(); }

std::expected<int, std::string> ChildProcess::wait() {
  // Waits on the process handle alone and holds no lock, so terminate() can be called from another
  // thread meanwhile.
  if (WaitForSingleObject(leader_->process.get(), INFINITE) == WAIT_FAILED) return detail::last_os_error();
  auto code = leader_->peek();
  if (!code) return std::unexpected(code.error());
  return code->value_or(-1);
}

std::expected<ChildProcess, std::string> spawn_child(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args, bool pipe_output) {
  auto started = create_suspended(program, args, pipe_output);
  if (!started) return std::unexpected(started.error());
  UniqueHandle process(started->info.hProcess);
  UniqueHandle thread(started->info.hThread);
  // In its job before it runs a single instruction, so nothing it starts can slip out.
  auto group = make_kill_on_close_job();
  if (!group || !AssignProcessToJobObject(group->get(), process.get())) {
    // The error text is taken before TerminateProcess, which could replace the last error. The
    // child is ended directly because it may not be in a job; it is still suspended and has run
    // nothing.
    const auto error = group ? last_error_text() : group.error();
    TerminateProcess(process.get(), 1);
    return std::unexpected(error);
  }
  ResumeThread(thread.get());
  // The leader takes over the process and job handles; the thread handle is needed only for the
  // resume and closes on return.
  auto leader = std::make_shared<detail::GroupLeader>(
      std::move(process), std::move(*group), static_cast<std::uint32_t>(started->info.dwProcessId), next_spawn_id++);
  ChildProcess child(std::move(leader));
  child.stdout_.emplace(output_pipe_from(std::move(started->stdout_read)));
  if (pipe_output) child.stderr_.emplace(output_pipe_from(std::move(started->stderr_read)));
  return child;
}

}  // namespace tarvel::platform
