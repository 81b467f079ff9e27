# The installed system: every module with its Qt side and the platform library in one folder
# (<libdir>/nodrim, as in the build tree, since modules load their neighbours from beside
# themselves), the tools in <bindir>, the public headers in <includedir>/nodrim, the examples in
# <datadir>/nodrim/examples and a pkg-config file. RUNPATHs are relative to $ORIGIN only, so the installed tree can be moved and never
# searches the caller's current folder. Included last, when every target exists.
include(GNUInstallDirs)

set(NODRIM_INSTALL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/nodrim)
file(RELATIVE_PATH nodrim_bin_to_modules ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${NODRIM_INSTALL_MODULE_DIR})

set(nodrim_installed_libraries platform vardec tarvelo nodrim_platform_qt vardec_ui tarvelo_ui)
set(nodrim_installed_tools nodrim-regsvr nodrim-certstore nodrim-reg)

# Built with their installed RUNPATH: left to rewrite it at install time, CMake pads the build
# tree's RUNPATH with empty entries, which the loader reads as the current folder. The modules
# sit beside each other in both trees; a tool looks in the installed place, then in the build's.
file(RELATIVE_PATH nodrim_built_bin_to_modules ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
     ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(nodrim_tool_runpath "$ORIGIN/${nodrim_bin_to_modules}")
if(NOT nodrim_built_bin_to_modules STREQUAL nodrim_bin_to_modules)
  list(APPEND nodrim_tool_runpath "$ORIGIN/${nodrim_built_bin_to_modules}")
endif()
set_target_properties(${nodrim_installed_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN"
  BUILD_WITH_INSTALL_RPATH ON)
set_target_properties(${nodrim_installed_tools} PROPERTIES INSTALL_RPATH "${nodrim_tool_runpath}"
  BUILD_WITH_INSTALL_RPATH ON)

install(TARGETS ${nodrim_installed_libraries}
  LIBRARY DESTINATION ${NODRIM_INSTALL_MODULE_DIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${nodrim_installed_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${NODRIM_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nodrim)
# The examples as they stand in the source, so each C example finds its helpers (bstr_text.h,
# report.h) beside it and a host program includes them from there.
set(NODRIM_INSTALL_EXAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/nodrim/examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${NODRIM_INSTALL_EXAMPLES_DIR}
  USE_SOURCE_PERMISSIONS PATTERN __pycache__ EXCLUDE)

# pkg-config nodrim: the public headers and the libraries a C caller links.
file(RELATIVE_PATH NODRIM_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" NODRIM_PC_TO_PREFIX "${NODRIM_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/nodrim.pc.in ${CMAKE_BINARY_DIR}/nodrim.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/nodrim.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
