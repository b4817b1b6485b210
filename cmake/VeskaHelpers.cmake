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

# Sanitizer build (./test --sanitize builds into build-asan/ with it):
# AddressSanitizer and UndefinedBehaviorSanitizer on every target. Any
# undefined behaviour stops the program, so a test cannot pass over it.
option(VESKA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VESKA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Fuzzers (fuzz/run builds them into build-fuzz/): clang's libFuzzer, with the
# parsers they drive instrumented for coverage. Needs clang.
option(VESKA_FUZZ "Build the libFuzzer harnesses in fuzz/ (clang only)" OFF)
if(VESKA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VESKA_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++); the compiler is ${CMAKE_CXX_COMPILER_ID}")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# veska_fuzzer(NAME SOURCES... LIBS ...) - one libFuzzer harness, built into
# <build>/fuzzbin; its seed corpus is fuzz/corpus/NAME in the repository.
function(veska_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzbin)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
endfunction()
