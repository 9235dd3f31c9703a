# A version resource (VERSIONINFO: product, company, version, description, file name) for a DLL
# or program of the Windows build, so that Explorer's properties and installers show what it is.
#   strata_version_resource(TARGET "File description")
function(strata_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(STRATA_RC_FILETYPE VFT_APP)
  else()
    set(STRATA_RC_FILETYPE VFT_DLL)
  endif()
  set(STRATA_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc}.in @ONLY)
  # The file name is known only at generation time.
  file(GENERATE OUTPUT ${rc} INPUT ${rc}.in)
  target_sources(${target} PRIVATE ${rc})
endfunction()
