// Windows only: Winsock started once for the whole program, before the first socket call of any unit.
#pragma once

namespace tarvel::platform {

// false when Winsock could not be started; every socket call fails then.
bool sockets_ready();

}  // namespace tarvel::platform
