# The core layers are UI-free: they must build and test without QtWidgets.
set(QUORVEL_UI_FREE_DIRS Platform Model History AI Runtime Workflow)
# The views sit below the application shell: what they need of it is handed to them.
set(QUORVEL_VIEW_DIRS Views/Components Views/Main Views/Settings)

add_custom_target(check_layers ALL
  COMMAND ${CMAKE_COMMAND} -DSRC_DIR=${CMAKE_SOURCE_DIR}/src
          "-DDIRS=${QUORVEL_UI_FREE_DIRS}"
          "-DBELOW_APP_DIRS=${QUORVEL_UI_FREE_DIRS};${QUORVEL_VIEW_DIRS}"
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
  COMMENT "Checking that the core layers do not use QtWidgets and nothing below the shell reaches into it"
  VERBATIM)

# Adds a Qt Test executable, registers it with CTest and labels it by folder.
# quorvel_add_test(tst_name SOURCES a.cpp ... LIBS lib ... [LABELS extra ...])
function(quorvel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quorvel_testsupport Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set_tests_properties(${name} PROPERTIES LABELS "${folder};${ARG_LABELS}" TIMEOUT 300)
endfunction()
