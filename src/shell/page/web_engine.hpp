// The web engine's library is opened when the first page is made, not when the program starts: a start in the
// tray, which may last all day, then holds none of it (about half of such a program's memory). The shell
// calls the engine's functions as usual; each one it uses is defined in web_engine.cpp to open the library on
// first use and go on into it.
#pragma once

#include <string>
#include <vector>

namespace tarvel::shell {

// The engine's library, by the name the loader finds it under.
inline constexpr const char* kWebEngineLibrary = "libwebkit2gtk-4.1.so.0";

// Opens the engine's library and answers which of the functions the shell uses it lacks (none, normally).
std::vector<std::string> missing_web_engine_functions();

}  // namespace tarvel::shell
