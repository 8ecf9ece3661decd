/*
 * Starts Winsock 2.2 on the first call and keeps that result for later calls.
 */
#include "platform/winsock_windows.hpp"

#include <winsock2.h>

namespace tarvel::platform {

bool sockets_ready() {
  static const bool ready = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace tarvel::platform
