# Shared helpers for the per-folder build files.

# kavro_use_pch(<target>): reuse the one shared precompiled header.
function(kavro_use_pch target)
  target_precompile_headers(${target} REUSE_FROM kavro_pch)
endfunction()

# kavro_core_library(<name> SOURCES ... DEPS ...): a library of the runtime core.
function(kavro_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC nlohmann_json::nlohmann_json ${ARG_DEPS})
  kavro_use_pch(${name})
endfunction()

# kavro_test(<name> SOURCES ... DEPS ...): a GoogleTest program registered with CTest.
function(kavro_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  kavro_use_pch(${name})
  # A cross build runs its test programs elsewhere (scripts/test-windows runs them under Wine).
  if(NOT CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()
