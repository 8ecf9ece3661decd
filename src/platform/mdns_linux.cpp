#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <chrono>
#include <utility>

#include "error_texts.hpp"
#include "platform/mdns.hpp"
#include "platform/system_bus_linux.hpp"

namespace tarvel::platform {
namespace {

constexpr std::chrono::milliseconds kAnswerLimit{1000};
std::string silent_text() { return errors::mdns_failed("avahi-daemon did not answer within 1 s"); }

// Whether a responder runs; an error when it (or the bus) does not answer in time. avahi-client waits its own
// long default on each call, so a responder that holds its name and never answers would hold the publication for
// half a minute: it is asked here once, briefly, first.
std::expected<bool, std::string> responder_runs() {
  auto bus = SystemBus::connect(kAnswerLimit);
  if (!bus) return std::unexpected(silent_text());
  if (!*bus) return false;
  auto owned = (*bus)->has_owner("org.freedesktop.Avahi", kAnswerLimit);
  if (!owned && owned.error().kind == BusFailure::Kind::timed_out) return std::unexpected(silent_text());
  if (owned && !*owned) return false;
  auto state = (*bus)->call("org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server", "GetState", nullptr, "(i)",
                            kAnswerLimit);
  if (!state && state.error().kind == BusFailure::Kind::timed_out) return std::unexpected(silent_text());
  return true;
}

}  // namespace

// The responder's client and the thread that follows it: a name taken by another host on the network, or a
// daemon that restarts, is answered by announcing the service again under a name still free.
struct MdnsPublication::Responder {
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  std::string name;
  std::uint16_t port = 0;
  int failure = AVAHI_OK;

  Responder() = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() {
    if (poll != nullptr) avahi_threaded_poll_stop(poll);
    // Freeing the entry group withdraws the service from the network.
    if (group != nullptr) avahi_entry_group_free(group);
    if (client != nullptr) avahi_client_free(client);
    if (poll != nullptr) avahi_threaded_poll_free(poll);
  }

  void take_next_name() {
    char* next = avahi_alternative_service_name(name.c_str());
    name = next;
    avahi_free(next);
  }

  void announce(AvahiClient* owner) {
    if (group == nullptr) group = avahi_entry_group_new(owner, &Responder::on_group, this);
    if (group == nullptr) {
      failure = avahi_client_errno(owner);
      return;
    }
    int added = AVAHI_ERR_COLLISION;
    while ((added = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                  name.c_str(), "_http._tcp", nullptr, nullptr, port, nullptr)) ==
           AVAHI_ERR_COLLISION)
      take_next_name();
    if (added == AVAHI_OK) added = avahi_entry_group_commit(group);
    failure = added;
  }

  static void on_group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
    auto* responder = static_cast<Responder*>(self);
    if (state != AVAHI_ENTRY_GROUP_COLLISION) return;
    responder->take_next_name();
    avahi_entry_group_reset(group);
    responder->announce(avahi_entry_group_get_client(group));
  }

  static void on_client(AvahiClient* client, AvahiClientState state, void* self) {
    auto* responder = static_cast<Responder*>(self);
    const bool unannounced = responder->group == nullptr || avahi_entry_group_is_empty(responder->group);
    if (state == AVAHI_CLIENT_S_RUNNING && unannounced) responder->announce(client);
    // The host's own name changes: what was announced is taken back until the responder runs again.
    if ((state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) && responder->group != nullptr)
      avahi_entry_group_reset(responder->group);
  }
};

MdnsPublication::MdnsPublication(std::unique_ptr<Responder> responder, std::string host_name)
    : responder_(std::move(responder)), host_name_(std::move(host_name)) {}

MdnsPublication::~MdnsPublication() = default;

std::expected<std::unique_ptr<MdnsPublication>, std::string> MdnsPublication::publish(const std::string& name,
                                                                                      std::uint16_t port) {
  auto runs = responder_runs();
  if (!runs) return std::unexpected(runs.error());
  if (!*runs) return nullptr;
  auto responder = std::make_unique<Responder>();
  responder->name = avahi_is_valid_service_name(name.c_str()) ? name : "tarvel";
  responder->port = port;
  responder->poll = avahi_threaded_poll_new();
  if (responder->poll == nullptr) return std::unexpected(errors::mdns_failed(errors::out_of_memory()));
  int error = AVAHI_OK;
  // The client announces the service from its callback as soon as the responder runs, before this returns.
  responder->client = avahi_client_new(avahi_threaded_poll_get(responder->poll), AvahiClientFlags(0),
                                       &Responder::on_client, responder.get(), &error);
  if (responder->client == nullptr) {
    if (error == AVAHI_ERR_NO_DAEMON) return nullptr;
    return std::unexpected(errors::mdns_failed(avahi_strerror(error)));
  }
  if (responder->failure != AVAHI_OK) return std::unexpected(errors::mdns_failed(avahi_strerror(responder->failure)));
  const char* host = avahi_client_get_host_name_fqdn(responder->client);
  if (host == nullptr)
    return std::unexpected(errors::mdns_failed(avahi_strerror(avahi_client_errno(responder->client))));
  std::string host_name = host;
  if (avahi_threaded_poll_start(responder->poll) < 0)
    return std::unexpected(errors::mdns_failed(errors::thread_start_failed()));
  return std::unique_ptr<MdnsPublication>(new MdnsPublication(std::move(responder), std::move(host_name)));
}

}  // namespace tarvel::platform
