// Child processes of the program: the engine and its job (the handle that ends the engine's whole tree).
// A child leads its own process group; it and everything it starts end with the program, also a killed one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvel::platform {

// The parent's end of a child's output pipe, read in blocks.
class OutputPipe {
 public:
  struct Handle;  // the OS's pipe end and what wakes a waiting read
  explicit OutputPipe(std::shared_ptr<Handle> handle);
  OutputPipe(OutputPipe&&) noexcept;
  OutputPipe& operator=(OutputPipe&&) noexcept;
  ~OutputPipe();

  // Waits for at least one byte; 0 at the end of the stream, or once interrupted and drained.
  std::expected<std::size_t, std::string> read_some(char* buffer, std::size_t size);
  // Lets a waiting read return (callable from any thread); later reads take only what is already in the pipe.
  void interrupt();
  // Does what interrupt() does, from any thread, also once the pipe has moved on or gone.
  [[nodiscard]] std::function<void()> interrupter() const;

 private:
  std::shared_ptr<Handle> handle_;
};

namespace detail {
struct GroupLeader;
}

// A started child: its process (leader of its own group), its output pipes until taken, and the threads reading them.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  [[nodiscard]] std::uint32_t pid() const;
  // Tells this child apart from any other started by the program, even one that reused its pid.
  [[nodiscard]] std::uint64_t spawn_id() const;
  std::optional<OutputPipe> take_stdout();
  std::optional<OutputPipe> take_stderr();

  // The exit code once the child has ended (a signal counts as 128 + its number), nothing while it runs.
  [[nodiscard]] std::expected<std::optional<int>, std::string> try_exit_code() const;
  // Kills the child and whatever else is left in its group; ignored once it has been reaped.
  void terminate();
  // Blocks until the child has ended and answers its exit code; the child stays unreaped (its job reaps it).
  std::expected<int, std::string> wait();
  // A thread serving this child (its output readers): joined when the child handle goes, after the pipes taken
  // from it are interrupted.
  void attach(std::jthread worker);

 private:
  friend class ProcessJob;
  friend class ExitMonitor;
  friend std::expected<ChildProcess, std::string> spawn_child(const std::filesystem::path&,
                                                              const std::vector<std::string>&, bool);
  explicit ChildProcess(std::shared_ptr<detail::GroupLeader> leader);
  std::optional<OutputPipe> take_pipe(std::optional<OutputPipe>& pipe);

  std::shared_ptr<detail::GroupLeader> leader_;
  std::optional<OutputPipe> stdout_;
  std::optional<OutputPipe> stderr_;
  std::vector<std::function<void()>> interrupters_;
  std::vector<std::jthread> workers_;
};

// Starts `program` with `args` and the program's own environment (less the page engine's own settings) and
// working folder; standard input reads /dev/null, standard output and error are pipes when `pipe_output`, else
// /dev/null. The error is the OS text.
std::expected<ChildProcess, std::string> spawn_child(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args, bool pipe_output = true);

// Ends every process the child started when closed, and also when the program dies however it ends. Linux: each
// child's parent is a keeper, a child subreaper that takes in whatever leaves the child's group or session and
// ends all of it once the child ends or the socket that only the program holds reads its end.
class ProcessJob {
 public:
  ProcessJob(ProcessJob&&) noexcept;
  ProcessJob& operator=(ProcessJob&&) noexcept;
  ~ProcessJob();

  // Errors are the whole text the user sees, naming the step that failed.
  static std::expected<ProcessJob, std::string> create();
  // Linux: nothing to do, every child has its keeper from the start.
  std::expected<void, std::string> set_kill_on_close();
  std::expected<void, std::string> assign(const ChildProcess& child);
  [[nodiscard]] bool holds(std::uint64_t spawn_id) const;
  // Ends the child's whole tree and waits until it is gone.
  void close();

 private:
  struct State;  // the OS's job: Linux, the assigned child's keeper
  explicit ProcessJob(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

// Calls back, on its own thread, when a watched child has ended; stopping it waits for a running callback.
class ExitMonitor {
 public:
  ExitMonitor();
  ExitMonitor(const ExitMonitor&) = delete;
  ExitMonitor& operator=(const ExitMonitor&) = delete;
  ~ExitMonitor();

  // Answers the OS text when the child cannot be watched.
  std::expected<void, std::string> watch(const ChildProcess& child, std::function<void()> on_exit);

 private:
  struct Waiter;  // the OS's half: copies of the children's exit handles, a wake-up, one wait on them all
  struct State;   // the watched children and the thread that waits for them
  std::unique_ptr<State> state_;
};

// A short run of a helper program (the engine's --version): its standard output and how it ended.
struct CapturedRun {
  std::string output;
  std::optional<int> exit_code;  // nothing when the time ran out and the run was killed
};

// Runs `program` with `args` until it ends and its output is drained, killing its whole group after `timeout`.
std::expected<CapturedRun, std::string> run_captured(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args,
                                                     std::chrono::milliseconds timeout);

}  // namespace tarvel::platform
