# One interface target carries the shared build settings; every target links it.
add_library(mercaro_settings INTERFACE)
target_compile_features(mercaro_settings INTERFACE cxx_std_20 c_std_11)
# Qt and the other packages come in through imported targets, as system headers: their own
# casts and conversions are not ours to warn about. The C++-only warnings stay off C sources.
target_compile_options(mercaro_settings INTERFACE -Wall -Wextra -Wshadow -Wcast-qual
  "$<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor;-Woverloaded-virtual;-Wold-style-cast>")
# Sizes and indexes are the standard library's size_t everywhere but in Qt, which counts in
# signed int and qsizetype by design. In a target that compiles against Qt the warning would
# ask for a cast at every crossing between the two, casts that silence it and catch nothing;
# so it holds in the targets without Qt: every layer below the screens, the command line, the
# tools, the benchmarks and the tests of all these.
set(_compiles_against_qt "$<IN_LIST:QT_CORE_LIB,$<TARGET_PROPERTY:COMPILE_DEFINITIONS>>")
target_compile_options(mercaro_settings INTERFACE
  "$<$<NOT:${_compiles_against_qt}>:-Wsign-conversion>")
if(MERCARO_WERROR)
  target_compile_options(mercaro_settings INTERFACE -Werror)
endif()
target_compile_definitions(mercaro_settings INTERFACE
  $<$<OR:$<CONFIG:Debug>,$<BOOL:$ENV{CI}>>:_GLIBCXX_ASSERTIONS>
  QT_NO_CONTEXTLESS_CONNECT QT_NO_CAST_FROM_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

if(MERCARO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MERCARO_FUZZ needs clang (CC=clang CXX=clang++), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  if(MERCARO_SANITIZE)
    message(FATAL_ERROR "MERCARO_FUZZ brings its own sanitizers; leave MERCARO_SANITIZE empty")
  endif()
  # Every library is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  # A UBSan report must end the run, or libFuzzer would not count it as a crash.
  set(_fuzz -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  target_compile_options(mercaro_settings INTERFACE ${_fuzz})
  target_link_options(mercaro_settings INTERFACE -fsanitize=address,undefined)
endif()

if(MERCARO_SANITIZE)
  if(NOT MERCARO_SANITIZE MATCHES "^(address,undefined|undefined,address|address|undefined|thread)$")
    message(FATAL_ERROR "MERCARO_SANITIZE must be address,undefined or thread, not '${MERCARO_SANITIZE}'")
  endif()
  set(_san -fsanitize=${MERCARO_SANITIZE} -fno-omit-frame-pointer)
  if(MERCARO_SANITIZE MATCHES "undefined")
    list(APPEND _san -fno-sanitize-recover=all)
  endif()
  target_compile_options(mercaro_settings INTERFACE ${_san})
  target_link_options(mercaro_settings INTERFACE ${_san})
endif()

set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
