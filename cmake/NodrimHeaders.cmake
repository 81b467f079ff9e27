# Include directories per library. Each library's headers are linked, under their path from the
# source root, into a folder of its own in the build tree (include/<target>/), and the library
# publishes only that folder. A file therefore sees the headers of what its target links (or
# names with nodrim_use_headers) and nothing else: an include outside the library graph fails to
# build. Includes stay written from the source root ("crypto/create_shared/data_blob.h").

# nodrim_stage_headers(<target> [HEADERS <files...>] [SUBDIRS <folders...>] [EXCLUDE <files...>])
# Stages the headers of <target>, paths relative to the current source folder: the HEADERS
# given, or else every .h and .inc of the folder and of its SUBDIRS, less EXCLUDE (the headers
# that belong to another target of the same folder).
function(nodrim_stage_headers target)
  cmake_parse_arguments(H "" "" "HEADERS;SUBDIRS;EXCLUDE" ${ARGN})
  if(NOT H_HEADERS)
    set(patterns *.h *.inc)
    foreach(sub IN LISTS H_SUBDIRS)
      list(APPEND patterns ${sub}/*.h ${sub}/*.inc)
    endforeach()
    file(GLOB H_HEADERS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${patterns})
    if(H_EXCLUDE)
      list(REMOVE_ITEM H_HEADERS ${H_EXCLUDE})
    endif()
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # Staged afresh at every configure, so a header moved away leaves no link behind.
  file(REMOVE_RECURSE ${root})
  foreach(header IN LISTS H_HEADERS)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "nodrim_stage_headers(${target}): no header ${header}")
    endif()
    set(link ${root}/${folder}/${header})
    get_filename_component(link_dir ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${link_dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# nodrim_use_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <libraries...>)
# The headers of libraries that <target> must not link: a windowing side loaded beside the
# library it serves, the portal core (its platform comes from whichever copy the final program
# links), and the platform library over its static parts. The uses are kept in the target's
# NODRIM_HEADER_USES, which the library-graph check reads beside its link libraries.
function(nodrim_use_headers target scope)
  foreach(library IN LISTS ARGN)
    target_include_directories(${target} ${scope}
      $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  set_property(TARGET ${target} APPEND PROPERTY NODRIM_HEADER_USES ${ARGN})
endfunction()
