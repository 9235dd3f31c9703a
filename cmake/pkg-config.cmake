# STRATA_PC_PREFIX: the prefix line of the installed .pc files. For a system install (/usr) it
# is /usr, so that pkg-config leaves the system's own folders out of the flags (a -I/usr/include
# would reorder the compiler's headers). Otherwise it is the .pc file's folder followed by one
# ".." per folder of the library folder and of pkgconfig, so that the installed tree may be
# moved (the Windows SDK goes into any folder) and a multiarch library folder such as
# lib/x86_64-linux-gnu still leads back to the prefix.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(STRATA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  string(REGEX REPLACE "[^/]+" ".." _strata_pc_up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(STRATA_PC_PREFIX "\${pcfiledir}/${_strata_pc_up}")
endif()
