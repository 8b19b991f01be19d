# Build steps that turn resource texts into the folders the programs load.

# Draws what a skinpaint description names into `dir`; adds the step to the list named `list`.
function(halvio_paint_resources description dir comment list)
  add_custom_command(
    OUTPUT ${dir}/.stamp
    COMMAND skinpaint ${description} ${dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${dir}/.stamp
    DEPENDS ${description} skinpaint
    COMMENT "${comment}"
    VERBATIM)
  set(${list} ${${list}} ${dir}/.stamp PARENT_SCOPE)
endfunction()

# Copies `from` to `to` whenever it changes; adds `to` to the list named `list`.
function(halvio_copy_resource from to list)
  add_custom_command(OUTPUT ${to}
    COMMAND ${CMAKE_COMMAND} -E copy ${from} ${to}
    DEPENDS ${from}
    VERBATIM)
  set(${list} ${${list}} ${to} PARENT_SCOPE)
endfunction()
