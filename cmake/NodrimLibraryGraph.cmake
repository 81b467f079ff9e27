# The build's library graph, written at generate time for the check in tests/graph: one line per
# library or executable, with its link libraries and the headers it uses without linking
# (NODRIM_HEADER_USES, see NodrimHeaders.cmake).

# _nodrim_folder_targets(<folder> <out-var>): the targets of <folder> and of its subfolders.
function(_nodrim_folder_targets folder out)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subfolders)
    _nodrim_folder_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# nodrim_write_library_graph(<file>): call once, after every folder has been added.
function(nodrim_write_library_graph file)
  _nodrim_folder_targets(${PROJECT_SOURCE_DIR} targets)
  set(content "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    set(links "$<TARGET_PROPERTY:${target},INTERFACE_LINK_LIBRARIES>")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      string(PREPEND links "$<TARGET_PROPERTY:${target},LINK_LIBRARIES>;")
    endif()
    get_target_property(header_uses ${target} NODRIM_HEADER_USES)
    if(NOT header_uses)
      set(header_uses "")
    endif()
    string(APPEND content "${target}\t${type}\t${links}\t${header_uses}\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
endfunction()

# nodrim_write_library_archives(<file>): the archive of every static library, one a line
# (name <TAB> path), for the symbol check in tests/graph. Call once, after every folder.
function(nodrim_write_library_archives file)
  _nodrim_folder_targets(${PROJECT_SOURCE_DIR} targets)
  set(content "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      string(APPEND content "${target}\t$<TARGET_FILE:${target}>\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
endfunction()
