# Settings shared by every target of the project.

# ./test.sh --sanitize builds with these into build-asan/.
option(PN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(PN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(pn_setup_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)

endfunction()
