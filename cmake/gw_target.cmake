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
endfunction()

# Test executables: the same settings, and no optimisation in the sanitizer build. Test
# sources are mostly assertion macros, which take long to optimise and gain nothing from it;
# the libraries under test keep their optimisation.
function(gw_test_defaults target)
  gw_target_defaults(${target})
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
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

# Precompiled headers: the standard, formatting and test-framework headers most files of a
# target include, parsed once per target instead of once per file, plus the target's own
# most-included project headers. Turn off with -DGW_PCH=OFF to check that every file
# includes what it uses.
set(GW_PCH_STD
  <algorithm> <array> <cmath> <cstdint> <cstdlib> <filesystem> <functional> <limits> <map>
  <memory> <optional> <span> <string> <string_view> <tuple> <unordered_map> <utility>
  <variant> <vector> <fmt/format.h>)
function(gw_precompile target)
  if(GW_PCH)
    target_precompile_headers(${target} PRIVATE ${GW_PCH_STD} ${ARGN})
  endif()
endfunction()
