// A private system bus with one system service faked on it by python3-dbusmock, named to this process (and the
// children it starts) through DBUS_SYSTEM_BUS_ADDRESS while the fake lives. Each call the fake answers is logged.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "test_support.hpp"

namespace tarvel::test {

struct FakeService {
  std::string fixture;  // "firewalld.py" or "avahi.py" in the fixtures' folder; "" for a bus without a service
  std::string bus_name;
  std::string object_path;
};

inline const FakeService kNoService{"", "", ""};
inline const FakeService kFakeFirewalld{"firewalld.py", "org.fedoraproject.FirewallD1",
                                        "/org/fedoraproject/FirewallD1"};
inline const FakeService kFakeAvahi{"avahi.py", "org.freedesktop.Avahi", "/"};

class FakeSystemBus {
 public:
  FakeSystemBus(const FakeService& service, const core::Json& parameters);
  ~FakeSystemBus();
  FakeSystemBus(const FakeSystemBus&) = delete;
  FakeSystemBus& operator=(const FakeSystemBus&) = delete;

  // The argument text of each logged call of `method`, in order.
  std::vector<std::string> calls(std::string_view method) const;

 private:
  ScratchDir scratch_;
  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<std::string> previous_address_;
};

}  // namespace tarvel::test
