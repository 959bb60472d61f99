# Prints the fuzz target names, one a line (for scripts/fuzz.sh).
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
foreach(t IN LISTS PARLIVO_FUZZ_TARGETS)
  message("${t}")
endforeach()
