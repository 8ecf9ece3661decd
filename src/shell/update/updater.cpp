/*
 * Finds, downloads and launches a newer version of the program. A check fetches the manifest, lets
 * find_update judge it and stores the result in found_; an install works from that stored record,
 * so it needs a successful check first. Both run on the worker pool and hand their result to the
 * reply there, with mutex_ guarding found_ between them. Network, signature and launch work goes
 * through the backend's functions.
 */
#include "shell/update/updater.hpp"

#include <fmt/format.h>

#include "shell/update/version_order.hpp"

namespace tarvel::shell {
namespace {

using core::Json;

// A missing key and a value that is not a string look the same to the caller. Optional fields
// therefore drop out quietly, while find_update turns a missing required one into an error.
std::optional<std::string> optional_text(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::expected<std::optional<UpdateRecord>, std::string> find_update(const Json& manifest,
                                                                    std::string_view current_version,
                                                                    std::string_view platform_key) {
  if (!manifest.is_object()) return std::unexpected(std::string("the update manifest is not a JSON object"));
  const auto version = optional_text(manifest, "version");
  if (!version) return std::unexpected(std::string("the update manifest names no version"));
  const auto order = compare_versions(*version, current_version);
  if (!order) return std::unexpected(fmt::format("cannot compare the versions {} and {}", *version, current_version));
  // Comes before the platform lookup, so a manifest that is not newer gives "no update" even when
  // it has no entry for this platform. Equal versions end here too: "1.2" against a current
  // "1.2.0" is no update.
  if (*order <= 0) return std::optional<UpdateRecord>();

  // Points into the caller's manifest, so it stays valid after the iterators below go out of
  // scope.
  const Json* entry = nullptr;
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end() && platforms->is_object()) {
    if (const auto found = platforms->find(platform_key); found != platforms->end()) entry = &*found;
  }
  if (entry == nullptr || !entry->is_object())
    return std::unexpected(fmt::format("the update manifest has no entry for the platform {}", platform_key));
  const auto url = optional_text(*entry, "url");
  const auto signature = optional_text(*entry, "signature");
  if (!url || !signature)
    return std::unexpected(fmt::format("the update manifest's entry for {} lacks url or signature", platform_key));
  // Only the version shown loses its "v": "v1.4.0" is reported as "1.4.0".
  std::string shown = *version;
  if (shown.starts_with('v')) shown.erase(0, 1);
  return UpdateRecord{shown, optional_text(manifest, "pub_date"), optional_text(manifest, "notes"), *url, *signature};
}

Updater::Updater(Settings settings, Backend backend, core::Emitter& emitter, core::Host& host)
    : settings_(std::move(settings)), backend_(std::move(backend)), emitter_(emitter), host_(host) {}

void Updater::check(Reply reply) {
  // The job captures this, so the Updater must outlive the jobs it has posted.
  workers_.post([this, reply = std::move(reply)] { reply(run_check()); });
}

void Updater::install(std::vector<std::string> installer_args, Reply reply) {
  workers_.post([this, args = std::move(installer_args), reply = std::move(reply)] { reply(run_install(args)); });
}

core::CommandResult Updater::run_check() {
  auto text = backend_.fetch_text(settings_.endpoint);
  if (!text) return std::unexpected(text.error());
  const auto manifest = core::parse_bounded_json(*text);
  if (!manifest) return std::unexpected("the update manifest is " + manifest.error());
  auto update = find_update(*manifest, settings_.current_version, settings_.platform_key);
  if (!update) return std::unexpected(update.error());
  // Reached only after a readable manifest, so a failed check leaves an earlier find in place,
  // while a successful one that finds nothing newer clears it. The lock is held to the end because
  // the answer is built from found_.
  std::lock_guard lock(mutex_);
  found_ = *update;
  if (!found_) return Json(nullptr);
  const auto text_or_null = [](const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
  };
  return Json{{"version", found_->version}, {"date", text_or_null(found_->date)}, {"body", text_or_null(found_->body)}};
}

// Runs in a fixed order: download, verify, start, request the exit. Each failure returns early, so
// the program is asked to end only once the installer has started.
core::CommandResult Updater::run_install(const std::vector<std::string>& installer_args) {
  std::optional<UpdateRecord> update;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the lock is not held during the download; a check running meanwhile can
    // replace found_ without changing this install.
    update = found_;
  }
  if (!update) return std::unexpected(std::string("no update has been found to install"));
  auto saved = backend_.download(
      update->url,
      [this](std::optional<std::uint64_t> length) {
        emitter_.emit(kUpdaterProgressEvent,
                      Json{{"event", "Started"}, {"content_length", length ? Json(*length) : Json(nullptr)}});
      },
      [this](std::size_t chunk) {
        emitter_.emit(kUpdaterProgressEvent, Json{{"event", "Progress"}, {"chunk_length", chunk}});
      });
  if (!saved) return std::unexpected(saved.error());
  // Tells the page that the download is complete, not that the installer is accepted: the
  // signature is checked afterwards, and a failure there arrives through the reply.
  emitter_.emit(kUpdaterProgressEvent, Json{{"event", "Finished"}});
  if (auto verified = backend_.verify(saved->hash, update->signature); !verified) {
    // The rejected file is already on disk and has to be removed here. A failed start below needs
    // no discard, since start_installer removes the file itself.
    backend_.discard(saved->path);
    return std::unexpected(verified.error());
  }
  if (auto started = backend_.start_installer(saved->path, installer_args); !started)
    return std::unexpected(started.error());
  host_.request_exit(0);
  return Json(nullptr);
}

}  // namespace tarvel::shell
