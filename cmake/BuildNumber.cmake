# Writes the build number header: the project version, and `git describe` when the sources are a git
# checkout, unless the build names a number of its own. Run at every build with cmake -P; the header
# is rewritten only when its text changes, so nothing recompiles for an unchanged number.
# In: VERSION, SOURCE_DIR, OUTPUT, OVERRIDE (may be empty).
if(OVERRIDE)
  set(number "${OVERRIDE}")
else()
  set(number "${VERSION}")
  find_program(GIT_PROGRAM git)
  if(GIT_PROGRAM)
    execute_process(COMMAND ${GIT_PROGRAM} -C "${SOURCE_DIR}" describe --always --tags --dirty
      OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND described)
      set(number "${VERSION} (${described})")
    endif()
  endif()
endif()
string(REPLACE "\\" "\\\\" number "${number}")
string(REPLACE "\"" "\\\"" number "${number}")
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "#pragma once\n#define QUOVELL_BUILD_NUMBER \"${number}\"\n" @ONLY)
