# Where `cmake --install` and the packages put things (GNUInstallDirs, with Debian's multiarch
# library folder under any prefix):
#   ${CMAKE_INSTALL_BINDIR}/fmradio, fmgen                       the command-line host, the generator
#   ${VANTREL_INSTALL_ADDON_DIR}/pvr.vantrel.so                  the add-on's folder as the host
#   ${VANTREL_INSTALL_ADDON_DIR}/resources/skins/Tarnvale/...    loads it, with its dialog window
#   ${VANTREL_INSTALL_PRIVATE_DIR}/hostlibs/library.ombix.*/     the stand-in service libraries
#   ${VANTREL_INSTALL_PRIVATE_DIR}/replay/librtlsdr.so.0          the replay device (kept off the
#                                                                 library path: it is not librtlsdr)
# fmradio finds them relative to its own folder (host/loader/InstallLayout.h), so the paths below
# enter the program only as paths relative to the program folder.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
    "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

set(VANTREL_INSTALL_ADDON_DIR ${CMAKE_INSTALL_LIBDIR}/ombix/addons/pvr.vantrel CACHE PATH
  "Folder of the installed add-on (pvr.vantrel.so and resources/), relative to the prefix")
set(VANTREL_INSTALL_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/vantrel-fm CACHE PATH
  "Folder of fmradio's stand-in service libraries and replay device, relative to the prefix")

function(vantrel_path_from_bin result folder)
  cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} NORMALIZE)
  file(RELATIVE_PATH relative ${CMAKE_INSTALL_FULL_BINDIR} ${folder})
  set(${result} ${relative} PARENT_SCOPE)
endfunction()
vantrel_path_from_bin(VANTREL_INSTALL_ADDON_FROM_BIN ${VANTREL_INSTALL_ADDON_DIR})
vantrel_path_from_bin(VANTREL_INSTALL_PRIVATE_FROM_BIN ${VANTREL_INSTALL_PRIVATE_DIR})
