# Our own targets get the strict warning set; third-party headers come in as SYSTEM includes.
function(norvala_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()
