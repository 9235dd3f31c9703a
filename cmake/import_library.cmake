# strata.lib: the import library of strata.dll in the short import format, for Microsoft's
# linker and lld-link (which takes it under /safeseh, unlike a GNU dlltool library), made by
# llvm-dlltool from the module-definition file and installed beside libstrata.dll.a.
function(strata_msvc_import_library target def)
  find_program(STRATA_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
  if(NOT STRATA_LLVM_DLLTOOL)
    message(FATAL_ERROR "strata.lib needs llvm-dlltool (Debian package llvm; scripts/install-deps installs it)")
  endif()
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/${target}.lib)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${STRATA_LLVM_DLLTOOL} -m i386 -d ${def} -D $<TARGET_FILE_NAME:${target}> -l ${lib}
    DEPENDS ${def}
    COMMENT "Import library for Microsoft-style linkers: ${target}.lib"
    VERBATIM)
  add_custom_target(${target}_msvc_import_library ALL DEPENDS ${lib})
  install(FILES ${lib} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
