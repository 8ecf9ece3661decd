// Which of the running share's URLs a phone on the same network should open: each URL labelled with its
// interface and kind, best first, exactly one of them recommended.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "platform/net_addresses.hpp"

namespace tarvel::core {

struct ShareAddress {
  std::string url;
  std::string interface;  // "" when no interface holds the URL's host
  std::string kind;       // "wifi", "ethernet", "vpn", "virtual", "loopback", "other" or "mdns"
  bool default_route = false;
  bool recommended = false;
};

// The kind of an interface, from its medium, its software device kind and its name.
std::string_view link_kind(const platform::NetworkLink& link);

// Labels each URL by the interface holding its host and ranks them: the default-route interface first, then
// physical Wi-Fi and Ethernet, private IPv4 before public IPv4 before IPv6; virtual and loopback last.
// `mdns_url`, when given, joins as a name entry that is never the recommended one.
std::vector<ShareAddress> rank_share_addresses(const std::vector<std::string>& urls,
                                               const std::vector<platform::NetworkLink>& links,
                                               const std::string& mdns_url = {});

// Whether every URL's host is this computer's own loopback address.
bool loopback_only(const std::vector<std::string>& urls);

// The service name the share is announced under: the shared folder's own name, cut to the 63 bytes a name may
// hold (never inside a character).
std::string mdns_service_name(const std::string& folder);

// "http://HOST:PORT/ROUTE": the share's first URL with `host_name` (such as "desk.local") in place of its host.
std::string mdns_share_url(const std::string& host_name, const std::string& first_url);

// Keys in order: url, interface, kind, default_route, recommended.
Json share_addresses_to_json(const std::vector<ShareAddress>& addresses);

}  // namespace tarvel::core
