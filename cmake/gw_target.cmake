# Shared compile settings for every target of the project.
function(gw_target_defaults target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wold-style-cast -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough -Wno-missing-field-initializers
    -Wconversion -Wsign-conversion
    -ffp-contract=off)
  if(GW_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(GW_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(GW_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()

# Test executables: the same settings, and no optimisation in the sanitizer build. Test
# sources are mostly assertion macros, which take long to optimise and gain nothing from it;
# the libraries under test keep their optimisation.
#
# With GW_UNITY the test files are compiled in batches (CMake's unity build): each batch is one
# translation unit that includes BATCH test files (default 6) in the order they were added, so
# the standard-library, gtest and game templates they share are instantiated and compiled once
# per batch instead of once per file. A file's helpers then share their translation unit with
# the other files of the batch, so every test file keeps its declarations in a namespace of its
# own (scripts/check_test_scopes.py checks it). A file with the source property
# SKIP_UNITY_BUILD_INCLUSION is compiled alone.
function(gw_test_defaults target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BATCH" "")
  gw_target_defaults(${target})
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  if(NOT arg_BATCH)
    set(arg_BATCH 6)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${GW_UNITY}
    UNITY_BUILD_BATCH_SIZE ${arg_BATCH})
endfunction()

# Headers are included by their library's name first ("engine/map.h", "game/world.h"), so the
# layer of every dependency shows where it is included and no two libraries can shadow each
# other's headers. Each library gets its own include root in the build tree holding one link,
# named after the library, to its source folder; a target sees only the roots of the libraries
# it links.
function(gw_library_headers target name srcdir)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${name})
    file(CREATE_LINK ${srcdir} ${root}/${name} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# A test program as a CTest test, ended when it runs longer than GW_TEST_TIMEOUT seconds in
# all. Each of its tests has a deadline of its own as well (GW_TEST_DEADLINE, see
# testkit/src/deadline.h), which names the test that hangs; this bound is for a program that
# hangs outside its tests. scripts/windows.sh gives the programs it runs under Wine the same.
set(GW_TEST_TIMEOUT 3600 CACHE STRING "Seconds a whole test program may run under CTest")
function(gw_add_test_program target)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT ${GW_TEST_TIMEOUT})
endfunction()
