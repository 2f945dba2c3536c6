# One static library per area: every .cpp/.h in the area's folder. AREAS are the lower areas it
# includes and links, DEPS any other library. Areas depend one way (core ← platform ← design ←
# feature areas ← mainwindow ← app); the include_rules test holds every #include to AREAS.
function(quovell_area name)
  cmake_parse_arguments(A "" "" "AREAS;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(quovell_${name} STATIC ${srcs} ${hdrs})
  target_include_directories(quovell_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set(areas)
  foreach(a ${A_AREAS})
    list(APPEND areas quovell_${a})
  endforeach()
  target_link_libraries(quovell_${name} PUBLIC Qt6::Core ${areas} ${A_DEPS})
endfunction()

# Records which areas the sources of one folder may include, for the include_rules test. With
# USED, each of them must also be included somewhere in the folder. The area libraries' rules are
# written from what they link (quovell_link_rules); a module's, which links no area, by hand.
function(quovell_area_rule name)
  cmake_parse_arguments(R "USED" "" "" ${ARGN})
  string(REPLACE ";" " " allowed "${R_UNPARSED_ARGUMENTS}")
  set(mark ":")
  if(R_USED)
    set(mark "=")
  endif()
  set_property(GLOBAL APPEND PROPERTY QUOVELL_AREA_RULES "${name}${mark} ${allowed}")
endfunction()

# The rule of every area library and of the application's: the areas it links, each of which it
# must include, so that a link it no longer needs (and through which a later include would pass)
# fails the include_rules test. An interface library of areas (quovell_all) counts as each of them.
function(quovell_link_rules)
  foreach(area ${QUOVELL_AREAS} app)
    if(NOT TARGET quovell_${area})
      continue()
    endif()
    get_target_property(pending quovell_${area} LINK_LIBRARIES)
    set(linked)
    while(pending)
      list(POP_FRONT pending lib)
      if(NOT TARGET ${lib} OR NOT lib MATCHES "^quovell_([a-z]+)$")
        continue()
      endif()
      set(name ${CMAKE_MATCH_1})
      get_target_property(type ${lib} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(inner ${lib} INTERFACE_LINK_LIBRARIES)
        list(APPEND pending ${inner})
      elseif(name IN_LIST QUOVELL_AREAS)
        list(APPEND linked ${name})
      endif()
    endwhile()
    list(REMOVE_DUPLICATES linked)
    quovell_area_rule(${area} USED ${linked})
  endforeach()
endfunction()

# A program that may open the web module exports the WebView base class the module builds on.
function(quovell_exports_webview target)
  target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${PROJECT_SOURCE_DIR}/cmake/webview-exports.list")
endfunction()

# Tests of one area: *Test.cpp run offscreen in one executable; *X11Test.cpp run in one
# executable inside a private X session (Xvfb, openbox, session bus, PulseAudio). The desktop tests
# named under WEB_PAGES show web pages: they run in an executable of their own, <area>_web_x11.
# UNIT_PARTS / X11_PARTS n split a long executable's tests into n ctest entries, <name>_<i>of<n>,
# each running its share (gtest's sharding) with a home of its own: on a busy machine each part
# stays well inside the time-out, and the parts run side by side.
function(quovell_tests area)
  cmake_parse_arguments(A "" "UNIT_PARTS;X11_PARTS" "DEPS;WEB_PAGES" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(GLOB x11 CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*X11Test.cpp)
  set(unit ${all})
  if(x11)
    list(REMOVE_ITEM unit ${x11})
  endif()
  set(web)
  foreach(f ${A_WEB_PAGES})
    list(APPEND web ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  if(web)
    list(REMOVE_ITEM x11 ${web})
  endif()
  if(unit)
    add_executable(test_${area} ${unit} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_link_libraries(test_${area} PRIVATE quovell_testsupport quovell_all ${A_DEPS})
    quovell_exports_webview(test_${area})
    # The modules opened at first use are found in the build tree.
    add_dependencies(test_${area} quovell_speech quovell_aac quovell_decoder)
    # A home of its own per test binary (and part): the test-mode data folders (~/.qttest) are not
    # shared between tests that ctest runs side by side.
    quovell_test_parts(${area} "${A_UNIT_PARTS}" test_${area})
    foreach(part ${parts})
      set(home ${CMAKE_CURRENT_BINARY_DIR}/home${${part}_suffix})
      file(MAKE_DIRECTORY ${home})
      set(env "QT_QPA_PLATFORM=offscreen;QUOVELL_SOURCE_DIR=${PROJECT_SOURCE_DIR};HOME=${home}")
      list(APPEND env ${${part}_env})
      set_tests_properties(${part} PROPERTIES LABELS unit TIMEOUT 900 ENVIRONMENT "${env}")
    endforeach()
  endif()
  if(x11)
    quovell_x11_tests(${area} ${area}_x11 "${x11}" "${A_DEPS}" "${A_X11_PARTS}")
  endif()
  if(web)
    quovell_x11_tests(${area} ${area}_web_x11 "${web}" "${A_DEPS}")
    # Qt WebEngine 6.4's own teardown of a page that has loaded (~WebContentsAdapter, from
    # ~QWebEnginePagePrivate) frees an object of 88 bytes as one of 24, whatever the order in which
    # page, profile and application go; the address sanitizer stops on that, and no suppression
    # can name a report of this kind. That one check is off for these tests alone. The renderer
    # runs without its sandbox (the tests may run as root).
    set_property(TEST ${area}_web_x11 APPEND PROPERTY ENVIRONMENT QTWEBENGINE_DISABLE_SANDBOX=1
      "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:new_delete_type_mismatch=0")
  endif()
endfunction()

# Adds the ctest entries of one test executable: one named name, or with parts > 1 that many,
# name_<i>of<parts>, each running its share of the tests. Sets, in the caller, parts (the entries'
# names) and for each entry <entry>_env (its sharding variables) and <entry>_suffix ("" or "-<i>").
function(quovell_test_parts name parts)
  set(command ${ARGN})
  set(entries)
  if(NOT parts OR parts LESS 2)
    add_test(NAME ${name} COMMAND ${command})
    list(APPEND entries ${name})
    set(${name}_env "" PARENT_SCOPE)
    set(${name}_suffix "" PARENT_SCOPE)
  else()
    math(EXPR last "${parts} - 1")
    foreach(index RANGE ${last})
      math(EXPR n "${index} + 1")
      set(entry ${name}_${n}of${parts})
      add_test(NAME ${entry} COMMAND ${command})
      list(APPEND entries ${entry})
      set(${entry}_env "GTEST_TOTAL_SHARDS=${parts};GTEST_SHARD_INDEX=${index}" PARENT_SCOPE)
      set(${entry}_suffix "-${n}" PARENT_SCOPE)
    endforeach()
  endif()
  set(parts ${entries} PARENT_SCOPE)
endfunction()

# One desktop test executable, run in a private X session (in parts, as quovell_tests says).
function(quovell_x11_tests area name sources deps)
  set(x11_parts "${ARGN}")
  add_executable(test_${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_link_libraries(test_${name} PRIVATE quovell_testsupport quovell_all ${deps})
  quovell_exports_webview(test_${name})
  add_dependencies(test_${name} quovell_webview quovell_speech quovell_aac quovell_decoder)
  quovell_test_parts(${name} "${x11_parts}" ${PROJECT_SOURCE_DIR}/scripts/x11-session $<TARGET_FILE:test_${name}>)
  # Web views draw through Qt Quick: its software renderer, because the OpenGL path through
  # llvmpipe maps fresh memory for every frame under the sanitizers and an animated page then
  # takes whole processors.
  foreach(part ${parts})
    set(env "QUOVELL_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUOVELL_BUILD_DIR=${PROJECT_BINARY_DIR};QT_QUICK_BACKEND=software")
    list(APPEND env ${${part}_env})
    set_tests_properties(${part} PROPERTIES LABELS display TIMEOUT 900 ENVIRONMENT "${env}")
  endforeach()
  set(parts ${parts} PARENT_SCOPE)
endfunction()

# The layout tests of an area once more on a screen scaled to 125 % (QT_SCALE_FACTOR), as <area>_scaled:
# texts and boxes that just fit at 100 % are measured again with the fonts of the larger scale.
function(quovell_scaled_tests area filter)
  add_test(NAME ${area}_scaled COMMAND test_${area} --gtest_filter=${filter})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/home-scaled)
  set_tests_properties(${area}_scaled PROPERTIES LABELS unit TIMEOUT 900
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=1.25;QUOVELL_SOURCE_DIR=${PROJECT_SOURCE_DIR};HOME=${CMAKE_CURRENT_BINARY_DIR}/home-scaled")
endfunction()
