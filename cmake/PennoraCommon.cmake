# Settings shared by every target of the project.

# ./test.sh --sanitize builds with these into build-asan/.
option(PN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(PN_SANITIZE)
  # -O1 (after the build type's own level): quicker to build and to run,
  # and the sanitizers' reports keep their line numbers.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=address,undefined)
endif()

function(pn_setup_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)

endfunction()
