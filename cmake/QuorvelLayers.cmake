# The layers from the bottom up. A folder may include and link only folders of a lower rank (and
# itself); folders of one rank stay apart. The UI-free layers never touch QtWidgets.
set(QUORVEL_LAYERS
  "Text=0" "Platform=0" "Store=1" "Model=2" "Runtime=3" "History=3" "AI=4" "Workflow=5"
  "Views/Components=6" "Views/Main=7" "Views/Settings=7" "App=8")
set(QUORVEL_UI_FREE_DIRS Text Platform Store Model Runtime History AI Workflow)

add_custom_target(check_layers ALL
  COMMAND ${CMAKE_COMMAND} -DSRC_DIR=${CMAKE_SOURCE_DIR}/src
          "-DLAYERS=${QUORVEL_LAYERS}" "-DUI_FREE=${QUORVEL_UI_FREE_DIRS}"
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
  COMMENT "Checking the order of the layers"
  VERBATIM)

# Adds a Qt Test executable, registers it with CTest and labels it by folder. It runs under
# scripts/test-watchdog, which prints where it hangs half a minute before CTest's time-out.
# quorvel_add_test(tst_name SOURCES a.cpp ... LIBS lib ... [LABELS extra ...] [TIMEOUT seconds])
function(quorvel_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  math(EXPR watch "${ARG_TIMEOUT} - 30")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quorvel_testing Qt6::Test)
  target_precompile_headers(${name} REUSE_FROM quorvel_headers_widgets)
  # A test includes its own moc output, which leaves moc's file empty: loading the shared headers
  # for nothing would cost more than compiling it.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-watchdog ${watch} $<TARGET_FILE:${name}>)
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set_tests_properties(${name} PROPERTIES LABELS "${folder};${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  # Qt Test gives a test function, all its rows together, 300 s; a longer test's rows may take
  # longer on a loaded machine. Its watchdog still comes first, a minute before CTest's.
  if(ARG_TIMEOUT GREATER 360)
    math(EXPR function_ms "(${ARG_TIMEOUT} - 60) * 1000")
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=${function_ms}")
  endif()
endfunction()
