# cmake -DNM=<nm> -DBINARY=<file> -DFORBIDDEN=<text> -DEXPECTED=<text> -P check_no_symbol.cmake
# Fails when the binary's symbol table names FORBIDDEN. EXPECTED must be found, so a stripped
# binary cannot pass by showing nothing.
execute_process(COMMAND "${NM}" -C "${BINARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${BINARY}")
endif()
string(FIND "${symbols}" "${EXPECTED}" expected_at)
if(expected_at EQUAL -1)
  message(FATAL_ERROR "${BINARY} has no symbol ${EXPECTED}: cannot tell what it contains")
endif()
string(FIND "${symbols}" "${FORBIDDEN}" forbidden_at)
if(NOT forbidden_at EQUAL -1)
  message(FATAL_ERROR "${BINARY} contains ${FORBIDDEN}")
endif()
