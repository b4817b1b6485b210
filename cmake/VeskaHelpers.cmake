# Shared helpers so every module declares its targets and tests the same way.

# veska_library(NAME SOURCES... [LIBS ...]) - a shared library in <stage>/bin.
function(veska_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/platform)
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_LIBS})
  install(TARGETS ${name} LIBRARY DESTINATION ${VESKA_INSTALL_BIN} RUNTIME DESTINATION ${VESKA_INSTALL_BIN})
endfunction()

# veska_test(NAME LABEL SOURCES... LIBS ... [TIMEOUT s] [ENV ...])
# Tests run with the offscreen platform and a private root and simulator folder;
# what they write under XDG folders (settings, production records) stays in the build.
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
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(VESKA_SANITIZE)
    # Sanitized code runs several times slower: stretch the protocol time
    # scale and the time-out alike, so every test keeps its timing margins.
    set(env "")
    foreach(e IN LISTS A_ENV)
      if(e MATCHES "^VESKA_TIME_SCALE=(.*)$")
        veska_scale_decimal("${CMAKE_MATCH_1}" ${VESKA_SANITIZE_TIME_FACTOR} e)
        set(e "VESKA_TIME_SCALE=${e}")
      endif()
      list(APPEND env "${e}")
    endforeach()
    set(A_ENV ${env})
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * ${VESKA_SANITIZE_TIME_FACTOR}")
  endif()
  add_test(NAME ${name} COMMAND ${name})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/testruntime)
  set_tests_properties(${name} PROPERTIES
    LABELS "${A_LABEL}"
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/testconfig/${name};XDG_DATA_HOME=${CMAKE_BINARY_DIR}/testdata/${name};XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/testruntime;VESKA_STAGE=${VESKA_STAGE};VESKA_SOURCE=${CMAKE_SOURCE_DIR};${A_ENV}")
endfunction()

# Sanitizer build (./test --sanitize builds into build-asan/ with it):
# AddressSanitizer and UndefinedBehaviorSanitizer on every target. Any
# undefined behaviour stops the program, so a test cannot pass over it.
option(VESKA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(VESKA_SANITIZE_TIME_FACTOR 2 CACHE STRING "How much longer protocol waits and test time-outs are in the sanitizer build")

# veska_scale_decimal(VALUE FACTOR OUT): OUT = VALUE * FACTOR for a plain
# decimal VALUE ("0.02") and a whole FACTOR; math() knows only integers.
function(veska_scale_decimal value factor out)
  if(NOT value MATCHES "^([0-9]*)\\.?([0-9]*)$")
    message(FATAL_ERROR "veska_scale_decimal: '${value}' is no plain decimal number")
  endif()
  set(whole "${CMAKE_MATCH_1}")
  set(frac "${CMAKE_MATCH_2}")
  string(LENGTH "${frac}" digits)
  string(REGEX REPLACE "^0+" "" mantissa "${whole}${frac}")
  if(mantissa STREQUAL "")
    set(mantissa 0)
  endif()
  math(EXPR mantissa "${mantissa} * ${factor}")
  # Put the point back: pad to more digits than decimals, then split.
  math(EXPR width "${digits} + 1")
  string(LENGTH "${mantissa}" len)
  while(len LESS width)
    string(PREPEND mantissa "0")
    math(EXPR len "${len} + 1")
  endwhile()
  math(EXPR cut "${len} - ${digits}")
  string(SUBSTRING "${mantissa}" 0 ${cut} head)
  string(SUBSTRING "${mantissa}" ${cut} -1 tail)
  if(digits GREATER 0)
    set(${out} "${head}.${tail}" PARENT_SCOPE)
  else()
    set(${out} "${head}" PARENT_SCOPE)
  endif()
endfunction()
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
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/platform)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
endfunction()
