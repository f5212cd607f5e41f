# Shared compile settings for every target of the project.
function(gw_target_defaults target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wold-style-cast -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough -Wno-missing-field-initializers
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
