# Run by CPack once the package's files are staged: removes the compilers' .comment sections from the ELF
# files, as Debian's own packaging does when it strips.
foreach(_staging ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${CPACK_TEMPORARY_DIRECTORY})
  file(GLOB_RECURSE _files LIST_DIRECTORIES false ${_staging}/usr/bin/* ${_staging}/usr/lib/*)
  foreach(_file ${_files})
    execute_process(COMMAND ${CPACK_OBJCOPY} --remove-section=.comment ${_file} RESULT_VARIABLE _failed
                    ERROR_QUIET)
  endforeach()
endforeach()
