# Every library names the folders of src/ that its users may include, and gets an include folder
# of its own holding only those (as links, so "core/app_settings.hpp" still opens the file in
# src/). A layer never sees the folders of the layers above it nor the private ones beside it, so
# an include that reaches there does not build.
#
#   parvola_include_root(TARGET SCOPE PATH...)
#     PATH: a folder or file under src/ ("core", "shell/session", "core/error.hpp"); one whose
#     target is gone is skipped. SCOPE: PUBLIC, PRIVATE or INTERFACE, as for
#     target_include_directories.
function(parvola_include_root target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(path IN LISTS ARGN)
    set(source ${PROJECT_SOURCE_DIR}/src/${path})
    set(link ${root}/${path})
    if(IS_SYMLINK ${link} OR EXISTS ${link})
      file(REMOVE ${link})
    endif()
    if(EXISTS ${source})
      get_filename_component(parent ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${source} ${link} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
