#include "core/engine_supervisor.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/commands.hpp"
#include "core/contract.hpp"
#include "core/engine_args.hpp"
#include "core/engine_output.hpp"
#include "core/server_urls.hpp"
#include "core/share_addresses.hpp"
#include "error_texts.hpp"
#include "platform/path_text.hpp"

namespace tarvel::core {
namespace {

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::ProcessJob;

constexpr auto kStartWait = 800ms;
constexpr auto kRouteWait = 500ms;
using errors::kAlreadyStarting;
using errors::kEngineMissing;
using errors::kStartCancelled;

// Clears the start guard on every way out of a start that took it.
class StartingFlag {
 public:
  explicit StartingFlag(std::atomic<bool>& flag) : flag_(flag) {}
  ~StartingFlag() { flag_.store(false); }
  StartingFlag(const StartingFlag&) = delete;
  StartingFlag& operator=(const StartingFlag&) = delete;

 private:
  std::atomic<bool>& flag_;
};

std::string start_failure_message(int exit_code, const std::filesystem::path& engine,
                                  const std::vector<std::string>& args) {
  return errors::start_failed(exit_code, engine_command_text(engine, args));
}

// Closes the job in the state when it is this engine's; a newer engine's job is left alone.
void close_job_of(AppState& state, std::uint64_t spawn_id) {
  auto job = state.engine_job.lock();
  if (job && **job && (**job)->holds(spawn_id)) **job = std::nullopt;
}

// An engine that could not be recorded is ended and reaped here rather than left running untracked.
void discard_engine(AppState& state, ChildProcess& child) {
  child.terminate();
  (void)child.wait();
  close_job_of(state, child.spawn_id());
}

std::expected<void, std::string> place_in_job(AppState& state, const ChildProcess& child) {
  auto job = ProcessJob::create();
  if (!job) return std::unexpected(job.error());
  if (auto set = job->set_kill_on_close(); !set) return set;
  if (auto assigned = job->assign(child); !assigned) return assigned;
  // A poisoned cell skips the store; the job then closes here and takes the engine with it.
  if (auto cell = state.engine_job.lock()) **cell = std::move(*job);
  return {};
}

void start_output_readers(ChildProcess& child, Emitter& emitter, const ServerConfig& config,
                          const std::shared_ptr<RouteChannel>& routes) {
  std::optional<RouteScan> scan;
  if (config.random_route)
    scan = RouteScan{config.port, routes};
  else
    routes->close();
  child.attach(std::jthread(read_engine_output, std::move(*child.take_stdout()), std::ref(emitter), scan));
  child.attach(std::jthread(read_engine_output, std::move(*child.take_stderr()), std::ref(emitter), std::nullopt));
}

// Announces the share under the folder's name when the desktop runs an mDNS responder; without one, quietly not.
// The name leads to this computer's network addresses, so a share only this computer can open gets none.
void publish_mdns(AppState& state, Emitter& emitter, const ServerConfig& config, const ServerStatus& status) {
  if (loopback_only(status.urls)) return;
  state.share_name.announce(mdns_service_name(config.path), config.port, status.urls.front(), emitter);
}

// Runs on the exit monitor's thread once a recorded engine has ended by itself. Stop, restart and quit take the
// record first, so their engines find nothing here; neither does an old engine once a newer one is recorded.
void forget_share(AppState& state) {
  state.share_name.withdraw();
  state.share_arrivals.end();
  if (auto urls = state.share_urls.lock()) (*urls)->clear();
  if (auto port = state.share_port.lock()) **port = std::nullopt;
  if (auto login = state.share_login.lock()) **login = std::nullopt;
}

void notice_engine_end(AppState& state, Emitter& emitter, std::uint64_t spawn_id) {
  // Closing the job ends what the engine left behind, so its pipes close and the readers reach the last line.
  close_job_of(state, spawn_id);
  auto child_cell = state.engine_child.lock();
  if (!child_cell || !**child_cell || (**child_cell)->spawn_id() != spawn_id) return;
  std::optional<ChildProcess> child = std::exchange(**child_cell, std::nullopt);
  const int exit_code = child->wait().value_or(-1);
  child.reset();  // joins the readers: every line of the engine is out before the notice
  emitter.emit(event::kServerLog, Json(errors::engine_exited(exit_code)));
  if (auto url = state.server_url.lock()) **url = std::nullopt;
  forget_share(state);
  emitter.emit(event::kServerStopped, nullptr);
}

void remember_share(AppState& state, const ServerConfig& config) {
  if (auto port = state.share_port.lock()) **port = config.port;
  const bool login = config.auth_username && config.auth_password && !config.auth_username->empty();
  if (auto cell = state.share_login.lock())
    **cell = login ? std::optional(ShareLogin{*config.auth_username, *config.auth_password}) : std::nullopt;
}

// Stores the engine and its first URL, watches for its end and announces it; the child is taken only on success.
std::expected<void, std::string> record_engine(CommandContext& ctx, ChildProcess& child, const ServerConfig& config,
                                               const ServerStatus& status, std::uint64_t stops_before) {
  AppState& state = ctx.state;
  auto child_cell = state.engine_child.lock();
  if (!child_cell) return std::unexpected(child_cell.error());
  // A stop takes the engine's lock after counting itself: one that came too early to find this engine shows here.
  if (state.stops.load() != stops_before) return std::unexpected(kStartCancelled);
  {
    auto url_cell = state.server_url.lock();
    if (!url_cell) return std::unexpected(url_cell.error());
    const std::uint64_t spawn_id = child.spawn_id();
    **child_cell = std::move(child);
    **url_cell = status.url;
    if (auto urls = state.share_urls.lock()) **urls = status.urls;
    // Without a watch the engine is still stopped normally; only its own end would go unnoticed.
    (void)state.engine_exits.watch(
        ***child_cell, [&state, &emitter = ctx.emitter, spawn_id] { notice_engine_end(state, emitter, spawn_id); });
  }
  // Still under the engine's lock, so a notice of its end cannot overtake the start, and its withdrawal of the
  // name comes after the announcement.
  ctx.emitter.emit(event::kServerStarted, Json(status.urls));
  publish_mdns(state, ctx.emitter, config, status);
  return {};
}

// The checked options with the folder made absolute, so that no argument derived from it reads as an option.
std::expected<ServerConfig, std::string> checked_config(const ServerConfig& received) {
  if (auto problem = validate_server_config(received)) return std::unexpected(*problem);
  auto folder = absolute_share_path(received.path);
  if (!folder) return std::unexpected(folder.error());
  ServerConfig config = received;
  config.path = std::move(*folder);
  return config;
}

std::expected<ServerStatus, std::string> start_engine(CommandContext& ctx, const ServerConfig& received) {
  AppState& state = ctx.state;
  const auto checked = checked_config(received);
  if (!checked) return std::unexpected(checked.error());
  const ServerConfig& config = *checked;
  if (auto stopped = stop_engine_process(state); !stopped) return std::unexpected(stopped.error());
  const std::uint64_t stops_before = state.stops.load();
  state.share_name.withdraw();
  state.share_arrivals.end();

  const std::filesystem::path engine = ctx.locations.engine_path();
  std::error_code missing;
  if (!std::filesystem::exists(engine, missing)) return std::unexpected(kEngineMissing);
  const std::vector<std::string> args = build_engine_args(config);

  auto child = platform::spawn_child(engine, args);
  if (!child) return std::unexpected(child.error());
  const auto running_since = std::chrono::steady_clock::now();
  if (auto placed = place_in_job(state, *child); !placed) {
    discard_engine(state, *child);
    return std::unexpected(placed.error());
  }
  const auto routes = std::make_shared<RouteChannel>();
  start_output_readers(*child, ctx.emitter, config, routes);

  // The engine gets its full 800 ms from its start; only one start can be waiting, holding one pool worker.
  std::this_thread::sleep_until(running_since + kStartWait);
  // A stop during the wait ended this engine through its job: that is the stop's doing, not the engine's failure.
  if (state.stops.load() != stops_before) {
    discard_engine(state, *child);
    return std::unexpected(kStartCancelled);
  }
  const auto ended = child->try_exit_code();
  if (!ended) {
    discard_engine(state, *child);
    return std::unexpected(ended.error());
  }
  if (*ended) return std::unexpected(start_failure_message(**ended, engine, args));

  ServerStatus status{true, child->pid(), std::nullopt, {}, config.port};
  const std::string route = config.random_route ? routes->receive_for(kRouteWait).value_or("") : "";
  status.urls = build_server_urls(config.interfaces, config.port, route);
  status.url = status.urls.front();

  if (auto recorded = record_engine(ctx, *child, config, status, stops_before); !recorded) {
    discard_engine(state, *child);
    return std::unexpected(recorded.error());
  }
  remember_share(state, config);
  // Set up on its own thread once the share answers: a large folder never holds the start back.
  if (config.upload) state.share_arrivals.begin(platform::path_from_utf8(config.path), ctx.emitter);
  return status;
}

}  // namespace

Json server_status_to_json(const ServerStatus& status) {
  Json json = Json::object();
  json["running"] = status.running;
  json["pid"] = status.pid ? Json(*status.pid) : Json(nullptr);
  json["url"] = status.url ? Json(*status.url) : Json(nullptr);
  json["urls"] = status.urls;
  json["port"] = status.port ? Json(*status.port) : Json(nullptr);
  return json;
}

std::expected<ServerStatus, std::string> start_server(CommandContext& ctx, const ServerConfig& config) {
  bool idle = false;
  if (!ctx.state.starting.compare_exchange_strong(idle, true)) return std::unexpected(kAlreadyStarting);
  const StartingFlag clear_on_exit(ctx.state.starting);
  return start_engine(ctx, config);
}

std::expected<void, std::string> stop_engine_process(AppState& state) {
  state.stops.fetch_add(1);
  std::optional<ChildProcess> child;
  {
    auto child_cell = state.engine_child.lock();
    if (!child_cell) return std::unexpected(child_cell.error());
    child = std::exchange(**child_cell, std::nullopt);
  }
  // The lock is let go first: the exit monitor takes it when the engine ends, and the readers end only once
  // closing the job has ended what the engine left holding its pipes.
  if (child) child->terminate();
  if (auto job_cell = state.engine_job.lock()) **job_cell = std::nullopt;
  if (child) (void)child->wait();
  return {};
}

std::expected<void, std::string> stop_server(AppState& state, Emitter& emitter) {
  if (auto stopped = stop_engine_process(state); !stopped) return stopped;
  {
    auto url = state.server_url.lock();
    if (!url) return std::unexpected(url.error());
    **url = std::nullopt;
  }
  forget_share(state);
  emitter.emit(event::kServerStopped, nullptr);
  return {};
}

std::expected<ServerStatus, std::string> get_server_status(AppState& state) {
  auto child = state.engine_child.lock();
  if (!child) return std::unexpected(child.error());
  auto url = state.server_url.lock();
  if (!url) return std::unexpected(url.error());
  ServerStatus status;
  status.running = (*child)->has_value();
  if (status.running) status.pid = (**child)->pid();
  status.url = **url;
  if (status.url) status.urls.push_back(*status.url);
  return status;
}

}  // namespace tarvel::core
