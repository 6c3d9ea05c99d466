# Target helpers shared by every component.

# Adds every direct sub-folder of DIR that has a CMakeLists.txt (add_subdirectory's
# options may follow DIR: EXCLUDE_FROM_ALL).
function(aro_add_subdirectories_with_lists dir)
  if(NOT EXISTS ${dir})
    return()
  endif()
  if(EXISTS ${dir}/CMakeLists.txt)
    add_subdirectory(${dir} ${ARGN})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child} ${ARGN})
    endif()
  endforeach()
endfunction()

set(ARO_PLUGIN_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map)

# A plug-in: a shared object named NAME.so that exports only EBOStartup.
#   aro_plugin(mev_multimedia SOURCES ... LIBS ... [TEST])
function(aro_plugin name)
  cmake_parse_arguments(P "TEST" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(P_TEST)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARO_TEST_PLUGIN_DIR})
  else()
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARO_BIN_DIR})
  endif()
  # The version script alone leaves template instantiations from the static
  # libraries in the dynamic symbol table (as local entries) wherever a
  # library the module needs exports the same one; --exclude-libs hides them.
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${ARO_PLUGIN_VERSION_SCRIPT} -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  target_link_libraries(${name} PRIVATE aro_common ${P_LIBS})
endfunction()

# Copies run-time files (sounds, skins) into build/bin/<dest>.
#   aro_stage_resources(TARGET t DEST res/sound FILES a.mp3 ...)
function(aro_stage_resources)
  cmake_parse_arguments(R "" "TARGET;DEST" "FILES" ${ARGN})
  # Copied whenever a file changes, not only when the target is linked
  # again (a style sheet edit alone must reach build/bin).
  set(staged)
  foreach(f IN LISTS R_FILES)
    get_filename_component(fname ${f} NAME)
    set(out ${ARO_BIN_DIR}/${R_DEST}/${fname})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ARO_BIN_DIR}/${R_DEST}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${out}
      DEPENDS ${f})
    list(APPEND staged ${out})
  endforeach()
  string(MAKE_C_IDENTIFIER "${R_TARGET}_${R_DEST}" stage)
  add_custom_target(stage_${stage} ALL DEPENDS ${staged})
  add_dependencies(${R_TARGET} stage_${stage})
endfunction()

# A test program built into tests/ from the sources after pch, with that
# set of the tests' precompiled headers and, in a sanitizer build, the
# shared sanitizer defaults. It links with gold: about a third of the
# default linker's time on the large static libraries most of them take in.
function(aro_test_program name pch)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  aro_reuse_precompiled(${name} ${pch})
  target_link_options(${name} PRIVATE -fuse-ld=gold)
  if(ARO_SANITIZE OR ARO_TSAN)
    target_sources(${name} PRIVATE ${ARO_SANITIZER_DEFAULTS_SOURCE})
  endif()
endfunction()

# One GoogleTest executable per component folder. Its tests are listed when
# it is built (the tests' own main() sets the headless environment up, for
# the listing too): ctest only reads the finished lists, so a ctest beside
# another one, or beside a re-configure, never reads a half-written list.
#   aro_test(common_pump SOURCES ... LIBS ... [QT] [ENV "A=1"] [TIMEOUT s])
function(aro_test name)
  cmake_parse_arguments(T "QT" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(T_QT)
    aro_test_program(${name} aro_test_pch_qt ${T_SOURCES})
    target_link_libraries(${name} PRIVATE aro_test_support_qt)
  else()
    aro_test_program(${name} aro_test_pch ${T_SOURCES})
    target_link_libraries(${name} PRIVATE aro_test_support)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # The headless environment (offscreen Qt, SDL's dummy drivers, a private
  # home) is set by the tests' own main(); the source folder is compiled
  # into the test support. A list given here would reach only its first
  # entry through gtest_discover_tests, so ENV takes one entry.
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_ENV)
    list(APPEND props ENVIRONMENT "${T_ENV}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE POST_BUILD
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# A test executable that runs the real embedded browser on a private X
# display (tests/support/test_main_webengine.cpp). It is one CTest test:
# every case runs in one process, so the engine and the display start once.
# Label "webengine" (ctest -L webengine); it runs with the rest of the suite.
#   aro_webengine_test(gui_web_engine_test SOURCES ... LIBS ... [TIMEOUT s])
function(aro_webengine_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  aro_test_program(${name} aro_test_pch_qt ${T_SOURCES})
  target_link_libraries(${name} PRIVATE aro_test_support_webengine ${T_LIBS} GTest::gtest
    GTest::gmock Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 240)
  endif()
  add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}>)
  # The real browser engine starts processes of its own and, beside the
  # whole suite on a small machine, can take longer than any fair bound
  # over one page: these run alone.
  set_tests_properties(${name} PROPERTIES LABELS webengine TIMEOUT ${T_TIMEOUT} RUN_SERIAL TRUE)
  # The browser's libraries have no frame pointers: the quick unwinder stops
  # at their first frame, before the library that the leak suppressions
  # name. The slow one walks the whole stack (a few seconds more here).
  if(ARO_SANITIZE)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "LSAN_OPTIONS=fast_unwind_on_malloc=0")
  endif()
endfunction()

# A journey: GoogleTest cases that drive the real program through its
# widgets (tests/journeys/driver/journey.h). Each case is its own CTest test
# with the label "journey" (ctest -L journey), an X display and a program
# of its own; it runs with the rest of the suite.
#   aro_journey(journey_start SOURCES start_journey.cpp [LIBS ...] [TIMEOUT s])
function(aro_journey name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  aro_test_program(${name} aro_test_pch_qt ${T_SOURCES})
  target_link_libraries(${name} PRIVATE aro_journey_driver ${T_LIBS} GTest::gtest Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 180)
  endif()
  # The program, its window system and the test each take a core. The
  # driver ends a journey below ctest's time-out by itself, keeping its
  # screen and log (tests/journeys/driver/time_limit.h).
  gtest_discover_tests(${name}
    DISCOVERY_MODE POST_BUILD
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS journey PROCESSORS 2
      ENVIRONMENT ARO_JOURNEY_TIMEOUT_S=${T_TIMEOUT})
endfunction()
