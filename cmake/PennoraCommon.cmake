# Settings shared by every target of the project.
function(pn_setup_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)

endfunction()
