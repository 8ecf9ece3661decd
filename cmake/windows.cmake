# The Windows build's libraries, under the names the Linux build's packages give them, so that the targets
# below link the same way on both. TARVEL_WINDOWS_DEPS is the prefix that scripts/windows-deps prints.
set(TARVEL_WINDOWS_DEPS "" CACHE PATH "Prefix of the Windows libraries built by scripts/windows-deps")
if(NOT EXISTS "${TARVEL_WINDOWS_DEPS}/src/qrcodegen/qrcodegen.cpp")
  message(FATAL_ERROR "TARVEL_WINDOWS_DEPS must name the prefix that scripts/windows-deps prints")
endif()

# The window program's icons and their resource script.
enable_language(RC)

# The cross-build exists for its tests under Wine and the installer: a unity build (cmake/unity.cmake).
set(CMAKE_UNITY_BUILD ON)

# Windows 10 APIs; UNICODE so that every system call takes UTF-16.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
# g++ 12 reports overlapping copies inside libstdc++'s own string code that cannot happen (GCC bug 105329).
if(TARVEL_WERROR)
  add_compile_options(-Wno-error=restrict)
endif()

function(tarvel_imported_library name)
  cmake_parse_arguments(ARG "" "" "INCLUDES;LIBRARIES;DEFINITIONS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${ARG_INCLUDES}"
    INTERFACE_LINK_LIBRARIES "${ARG_LIBRARIES}"
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINITIONS}")
endfunction()

set(_deps_include ${TARVEL_WINDOWS_DEPS}/include)
find_package(Threads REQUIRED)
# Debian's Windows builds of zlib and libgcrypt (Ed25519 and BLAKE2b for the signature check).
find_library(TARVEL_ZLIB NAMES libz.a REQUIRED)
find_library(TARVEL_GCRYPT NAMES libgcrypt.a REQUIRED)
find_library(TARVEL_GPG_ERROR NAMES libgpg-error.a REQUIRED)
set(TARVEL_CORE_LIBRARIES ${TARVEL_GCRYPT} ${TARVEL_GPG_ERROR} ${TARVEL_ZLIB})
tarvel_imported_library(nlohmann_json::nlohmann_json INCLUDES ${_deps_include})
tarvel_imported_library(fmt::fmt INCLUDES ${_deps_include} DEFINITIONS FMT_HEADER_ONLY)
tarvel_imported_library(PkgConfig::HTTPLIB INCLUDES ${_deps_include} LIBRARIES "ws2_32;crypt32")

add_library(qrcodegen STATIC ${TARVEL_WINDOWS_DEPS}/src/qrcodegen/qrcodegen.cpp)
target_include_directories(qrcodegen SYSTEM PUBLIC ${_deps_include} ${_deps_include}/qrcodegen)
add_library(PkgConfig::QRCODEGEN ALIAS qrcodegen)

# The system's own services: HTTP, hashes, data protection, adapters, sockets, known folders.
set(TARVEL_CORE_SYSTEM_LIBRARIES winhttp bcrypt crypt32 iphlpapi ws2_32 shell32 ole32 uuid psapi)

# GoogleTest from Debian's source package, built with our compiler.
set(TARVEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
function(tarvel_add_googletest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${TARVEL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endfunction()

# Tests run under Wine with a prefix of their own inside the build tree.
find_program(TARVEL_WINE NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
set(TARVEL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
if(TARVEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${TARVEL_WINE_PREFIX} WINEDEBUG=-all ${TARVEL_WINE})
endif()
