# Shared helpers so every module declares its targets and tests the same way.

# veska_library(NAME SOURCES... [LIBS ...]) - a shared library in <stage>/bin.
function(veska_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_LIBS})
  install(TARGETS ${name} LIBRARY DESTINATION ${VESKA_INSTALL_BIN} RUNTIME DESTINATION ${VESKA_INSTALL_BIN})
endfunction()

# veska_test(NAME LABEL SOURCES... LIBS ... [TIMEOUT s] [ENV ...])
# Tests run with the offscreen platform and a private root and simulator folder.
function(veska_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testbin)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/testruntime)
  set_tests_properties(${name} PROPERTIES
    LABELS "${A_LABEL}"
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/testconfig/${name};XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/testruntime;VESKA_STAGE=${VESKA_STAGE};VESKA_SOURCE=${CMAKE_SOURCE_DIR};${A_ENV}")
endfunction()
