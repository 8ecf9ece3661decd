/*
 * One worker thread takes the latest request, publishes it without holding the lock, and stores
 * the result only if the share counter still has the request's number. Announcing, withdrawing and
 * destruction each raise that counter, which marks whatever is in flight as stale. The publication
 * and its URL change together under the mutex.
 */
#include "core/share_name.hpp"

#include <utility>

#include "core/contract.hpp"
#include "core/share_addresses.hpp"

namespace tarvel::core {

ShareName::ShareName() : worker_([this] { work(); }) {}

ShareName::~ShareName() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    ++share_;
  }
  wake_.notify_one();
  worker_.join();
}

void ShareName::announce(std::string service, std::uint16_t port, std::string first_url, Emitter& emitter) {
  std::unique_ptr<platform::MdnsPublication> earlier;
  {
    const std::lock_guard lock(mutex_);
    earlier = std::exchange(publication_, nullptr);
    url_.clear();
    // An earlier request the worker has not yet taken is overwritten, so of two quick
    // announcements only the second may be published.
    pending_ = Request{++share_, std::move(service), port, std::move(first_url), &emitter};
  }
  wake_.notify_one();
}  // the earlier name leaves the network here, outside the lock

void ShareName::withdraw() {
  // Declared before the lock so that it is destroyed after it: the publication ends with the mutex
  // already released.
  std::unique_ptr<platform::MdnsPublication> earlier;
  const std::lock_guard lock(mutex_);
  ++share_;
  pending_.reset();
  earlier = std::exchange(publication_, nullptr);
  url_.clear();
}

std::string ShareName::url() {
  const std::lock_guard lock(mutex_);
  return url_;
}

void ShareName::work() {
  while (auto request = next_request())
    settle(*request, platform::MdnsPublication::publish(request->service, request->port));
}

std::optional<ShareName::Request> ShareName::next_request() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return stopping_ || pending_; });
  if (stopping_) return std::nullopt;
  return std::exchange(pending_, std::nullopt);
}

bool ShareName::current(const Request& request) {
  const std::lock_guard lock(mutex_);
  return request.share == share_;
}

void ShareName::settle(const Request& request, Published published) {
  if (!published) {
    if (current(request)) request.emitter->emit(event::kServerLog, Json(published.error()));
    return;
  }
  if (!*published) return;  // no responder runs: nothing to say
  std::string url = mdns_share_url((*published)->host_name(), request.first_url);
  std::unique_ptr<platform::MdnsPublication> stale;
  {
    const std::lock_guard lock(mutex_);
    // Comparing and storing under one lock leaves no gap for a withdrawal. If request 5 is in
    // flight and withdraw() raises the counter to 6, the result is dropped.
    if (request.share != share_) {
      stale = std::move(*published);
    } else {
      publication_ = std::move(*published);
      url_ = std::move(url);
    }
  }
  if (!stale) request.emitter->emit(event::kShareAddressesChanged, nullptr);
}  // a name for a withdrawn share leaves the network here, outside the lock

}  // namespace tarvel::core
