# CLI11 and nlohmann-json for the cross build: header-only, but their Debian CMake packages are
# hidden by the toolchain's find modes, and -I/usr/include would shadow mingw's C headers. The
# targets point at a folder holding links to just those two header folders.
if(CMAKE_CROSSCOMPILING AND NOT TARGET CLI11::CLI11)
  set(_only ${CMAKE_BINARY_DIR}/header-only)
  file(MAKE_DIRECTORY ${_only})
  foreach(dir CLI nlohmann)
    if(NOT EXISTS /usr/include/${dir})
      message(FATAL_ERROR "/usr/include/${dir} is missing (install CLI11 and nlohmann-json, scripts/install-deps)")
    endif()
    file(CREATE_LINK /usr/include/${dir} ${_only}/${dir} SYMBOLIC)
  endforeach()
  add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_only})
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_only})
  set(CLI11_FOUND TRUE)
  set(nlohmann_json_FOUND TRUE)
endif()
