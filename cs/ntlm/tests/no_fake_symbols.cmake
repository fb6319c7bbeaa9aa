# Fails when a file holds a symbol of the NTLM fake (its backend or its install call),
# or when nm cannot read a file (a check that read nothing proves nothing).
# Plain substring searches: a regular expression over the tens of megabytes of symbols
# of a sanitizer build took CMake over a minute.
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${NM} -C ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE error)
  if(NOT rc EQUAL 0 OR symbols STREQUAL "")
    message(FATAL_ERROR "nm cannot read ${file}: ${error}")
  endif()
  string(FIND "${symbols}" "QelNtlm_Create" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file}: no NTLM symbols at all, nothing was checked")
  endif()
  foreach(mark FakeBackend QelNtlmFake QELNTLM1)
    string(FIND "${symbols}" "${mark}" at)
    if(NOT at EQUAL -1)
      # Only now the lines, to name them.
      string(REGEX MATCHALL "[^\n]*${mark}[^\n]*" found "${symbols}")
      message(FATAL_ERROR "${file} carries the NTLM fake:\n${found}")
    endif()
  endforeach()
endforeach()
