# Unity builds: the Windows cross-build and the sanitize build exist for their tests, and most of their compile time
# is spent parsing the same headers (json, fmt, the standard library) in every file, so sources are compiled in
# batches.
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
# GCC takes every source of a batch but the first for a header, and then reports a class holding a member of
# an anonymous-namespace type; the Linux build, compiled file by file, still reports it where it matters.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
# It defines its own last_os_error, as file_io_linux.cpp does.
set_source_files_properties(src/platform/net_addresses_linux.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# The big targets in two batches each: both cores of a CI machine busy, and each header parsed twice, not once per
# batch of 16 (a third less compile time).
function(tarvel_unity_two_batches)
  foreach(target IN LISTS ARGN)
    get_target_property(sources ${target} SOURCES)
    list(LENGTH sources count)
    math(EXPR size "(${count} + 1) / 2")
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
  endforeach()
endfunction()
