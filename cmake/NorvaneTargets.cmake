# Helpers shared by every area so that adding a source, test or benchmark file
# never needs a CMake edit: folders are globbed.

set(NORVANE_ROOT "${PROJECT_SOURCE_DIR}")

add_library(norvane_options INTERFACE)
target_include_directories(norvane_options INTERFACE "${NORVANE_ROOT}")
target_compile_options(norvane_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  $<$<BOOL:${NORVANE_WERROR}>:-Werror>)
if(NORVANE_SANITIZE)
  target_compile_options(norvane_options INTERFACE -fsanitize=${NORVANE_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(norvane_options INTERFACE -fsanitize=${NORVANE_SANITIZE})
endif()

# norvane_library(NAME DIRS dir... [EXCLUDE regex] [DEPS target...])
# A static library from every .cpp below the given folders, skipping tests/,
# bench/ and testing/ (test doubles get their own library).
function(norvane_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*.cpp" "${dir}/*.c")
    list(FILTER found EXCLUDE REGEX "(^|/)(tests|bench|testing)/")
    list(TRANSFORM found PREPEND "${dir}/")
    list(APPEND sources ${found})
  endforeach()
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC norvane_options ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE norvane_options ${ARG_DEPS})
  endif()
endfunction()

# Programs that start a real window or real-time captures are timing
# sensitive on a 2-core machine: two of them at once make the captures miss
# audio and windows miss their start-up time. They hold one lock, so they run
# one after another, while the other tests use the second core beside them.
set(NORVANE_REALTIME_TESTS "e2e|_audio_|_capture_|_sources|_recorder_|_streamer_"
  CACHE STRING "Test programs that run one at a time (regex on the program name)")

# norvane_tests(PREFIX DIR [DEPS target...])
# Every folder below DIR holding *_test.cpp files becomes one GoogleTest
# program named PREFIX_<folder>_tests (files directly in DIR: PREFIX_tests).
# Each test case is its own CTest test so failures are counted one by one.
function(norvane_tests prefix dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT NORVANE_BUILD_TESTS OR NOT EXISTS "${dir}")
    return()
  endif()
  file(GLOB_RECURSE test_files CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  set(groups)
  foreach(file IN LISTS test_files)
    get_filename_component(parent "${file}" DIRECTORY)
    list(APPEND groups "${parent}")
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(group IN LISTS groups)
    file(RELATIVE_PATH rel "${dir}" "${group}")
    string(REPLACE "/" "_" rel "${rel}")
    if(rel)
      set(target "${prefix}_${rel}_tests")
    else()
      set(target "${prefix}_tests")
    endif()
    file(GLOB group_sources CONFIGURE_DEPENDS "${group}/*.cpp")
    add_executable(${target} ${group_sources})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock norvane_options)
    # A test's own code is mostly what the gtest, json and httplib templates
    # expand to: optimising it is 40% of its compile time for no gain (the
    # code under test comes optimised from the libraries).
    target_compile_options(${target} PRIVATE -O0)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    # One value per property: the discovery script passes these on word by
    # word, so a list (a;b) would split and shift every property after it.
    set(properties ENVIRONMENT "NORVANE_SOURCE_DIR=${NORVANE_ROOT}")
    if(target MATCHES "${NORVANE_REALTIME_TESTS}")
      list(APPEND properties RESOURCE_LOCK realtime)
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
  endforeach()
endfunction()

# norvane_benchmarks(DIR [DEPS target...]): one Google Benchmark program per
# *_bench.cpp in DIR. Built, never registered as tests.
function(norvane_benchmarks dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT NORVANE_BUILD_BENCH OR NOT EXISTS "${dir}")
    return()
  endif()
  file(GLOB bench_files CONFIGURE_DEPENDS "${dir}/*_bench.cpp")
  foreach(file IN LISTS bench_files)
    get_filename_component(name "${file}" NAME_WE)
    add_executable(${name} "${file}")
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark norvane_options)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  endforeach()
endfunction()

# norvane_embedded_module(NAME SOURCES file... [DEPS target...])
# A shared object built from SOURCES, which may use system libraries but no
# symbol of the program (-z defs), and a static library NAME_image that
# carries it, without debug information, between the symbols
# norvane_module_NAME_begin and norvane_module_NAME_end for the loader in
# platform/module. Only the image's users load the libraries, and only when
# they open it.
function(norvane_embedded_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(so_target ${name}_module)
  add_library(${so_target} MODULE ${ARG_SOURCES})
  target_link_libraries(${so_target} PRIVATE norvane_options ${ARG_DEPS})
  target_link_options(${so_target} PRIVATE -Wl,-z,defs -Wl,--as-needed)
  set_target_properties(${so_target} PROPERTIES PREFIX "" OUTPUT_NAME "norvane_${name}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/modules")
  set(gen "${CMAKE_BINARY_DIR}/generated/modules")
  set(stripped "${gen}/norvane_${name}.so")
  add_custom_command(OUTPUT "${stripped}"
    COMMAND ${CMAKE_OBJCOPY} --strip-debug "$<TARGET_FILE:${so_target}>" "${stripped}"
    DEPENDS ${so_target} VERBATIM)
  file(CONFIGURE OUTPUT "${gen}/${name}_image.S" CONTENT
"/* The ${name} module, carried inside the program. Generated. */
  .section .rodata.norvane_module_${name},\"a\"
  .balign 64
  .global norvane_module_${name}_begin
  .global norvane_module_${name}_end
norvane_module_${name}_begin:
  .incbin \"${stripped}\"
norvane_module_${name}_end:
  .section .note.GNU-stack,\"\",@progbits
")
  set_source_files_properties("${gen}/${name}_image.S" PROPERTIES OBJECT_DEPENDS "${stripped}")
  add_library(${name}_image STATIC "${gen}/${name}_image.S" "${stripped}")
endfunction()
