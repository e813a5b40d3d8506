# Install rules (layout: cmake/InstallLayout.cmake) and the Debian packages built from them by
# CPack, one per component:
#   addon    vantrel-fm-addon  the add-on's folder as the host loads it
#   fmradio  vantrel-fmradio   fmradio with its stand-in service libraries and replay device,
#                              fmgen, their manual pages and fmradio's shell completion
# `cpack --config <build>/CPackConfig.cmake` in a native or cross build (scripts/package.sh).

set(VANTREL_ADDON_PACKAGE vantrel-fm-addon)
set(VANTREL_FMRADIO_PACKAGE vantrel-fmradio)
set(VANTREL_PACKAGE_MAINTAINER "Vantrel FM receiver developers <vantrel-fm@users.invalid>" CACHE
  STRING "Maintainer field of the Debian packages")
set(VANTREL_PACKAGE_DIR ${CMAKE_BINARY_DIR}/packaging)

# ---- the add-on -----------------------------------------------------------------------------
# Its folder holds the library and the dialog's window file under the default skin's folder,
# where the host looks for it; the build tree has the same beside the built library.
set(VANTREL_WINDOW_FOLDER resources/skins/Tarnvale)
install(TARGETS pvr.vantrel LIBRARY DESTINATION ${VANTREL_INSTALL_ADDON_DIR} COMPONENT addon)
install(FILES ${CMAKE_SOURCE_DIR}/resources/ChannelTuner.xml
  DESTINATION ${VANTREL_INSTALL_ADDON_DIR}/${VANTREL_WINDOW_FOLDER} COMPONENT addon)
set(built_window ${CMAKE_BINARY_DIR}/${VANTREL_WINDOW_FOLDER}/ChannelTuner.xml)
add_custom_command(OUTPUT ${built_window}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/${VANTREL_WINDOW_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/ChannelTuner.xml ${built_window}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/ChannelTuner.xml VERBATIM)
add_custom_target(vantrel_addon_resources ALL DEPENDS ${built_window})
add_dependencies(pvr.vantrel vantrel_addon_resources)

# ---- fmradio and its tools --------------------------------------------------------------------
if(TARGET fmradio)
  install(TARGETS fmradio RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT fmradio)
  set_target_properties(fmradio PROPERTIES
    INSTALL_RPATH "$ORIGIN/${VANTREL_INSTALL_PRIVATE_FROM_BIN}")
  install(TARGETS vantrel_hoststate LIBRARY DESTINATION ${VANTREL_INSTALL_PRIVATE_DIR}
    COMPONENT fmradio)
  foreach(lib addon guilib codec pvr)
    install(TARGETS ombix_${lib}
      LIBRARY DESTINATION ${VANTREL_INSTALL_PRIVATE_DIR}/hostlibs/library.ombix.${lib}
      COMPONENT fmradio)
    # hostlibs/library.ombix.<lib>/ -> the folder of vantrel_hoststate
    set_target_properties(ombix_${lib} PROPERTIES INSTALL_RPATH "$ORIGIN/../..")
  endforeach()
  install(TARGETS vantrel_replay LIBRARY DESTINATION ${VANTREL_INSTALL_PRIVATE_DIR}/replay
    COMPONENT fmradio NAMELINK_SKIP)
endif()
if(TARGET fmgen_cli)
  install(TARGETS fmgen_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT fmradio)
endif()

# Manual pages from the programs' own help (help2man), run at build time, in a cross build
# through the emulator. Each page is written compressed, as Debian installs them.
find_program(VANTREL_HELP2MAN help2man)
if(VANTREL_HELP2MAN AND TARGET fmradio AND TARGET fmgen_cli)
  # The emulator command with its arguments, joined by "|" to pass as one value.
  set(emulator "")
  if(CMAKE_CROSSCOMPILING)
    string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  endif()
  set(pages "")
  foreach(program fmradio fmgen)
    set(target ${program})
    if(program STREQUAL fmgen)
      set(target fmgen_cli)
    endif()
    set(page ${VANTREL_PACKAGE_DIR}/man/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${program}
              -DEMULATOR=${emulator} -DVERSION=${PROJECT_VERSION}
              -DHELP2MAN=${VANTREL_HELP2MAN} -DINCLUDE=${CMAKE_SOURCE_DIR}/cmake/debian/${program}.h2m
              -DOUTPUT=${page} -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
      DEPENDS ${target} ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
              ${CMAKE_SOURCE_DIR}/cmake/debian/${program}.h2m
      COMMENT "Manual page of ${program}" VERBATIM)
    list(APPEND pages ${page})
  endforeach()
  add_custom_target(vantrel_manpages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT fmradio)
else()
  message(STATUS "help2man not found: no manual pages")
endif()
if(TARGET fmradio)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/vantrel-fmradio.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${VANTREL_FMRADIO_PACKAGE}
    COMPONENT fmradio)
  install(FILES ${CMAKE_SOURCE_DIR}/host/fmradio/fmradio.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME fmradio
    COMPONENT fmradio)
endif()

# ---- Debian packages ------------------------------------------------------------------------
# The architecture of the target (armhf in the cross build), not of the build machine.
find_program(VANTREL_DPKG_ARCHITECTURE dpkg-architecture)
if(VANTREL_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(
    COMMAND ${VANTREL_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE VANTREL_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

# Per package: the copyright file and the change log, in /usr/share/doc/<package>/.
string(TIMESTAMP VANTREL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(VANTREL_DEB_VERSION ${PROJECT_VERSION}-1)
foreach(component addon fmradio)
  string(TOUPPER ${component} upper)
  set(package ${VANTREL_${upper}_PACKAGE})
  set(doc ${VANTREL_PACKAGE_DIR}/doc/${package})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${doc}/changelog.Debian @ONLY)
  execute_process(COMMAND gzip -9nf ${doc}/changelog.Debian)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${doc}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel-fm)
set(CPACK_PACKAGE_VENDOR "Vantrel FM receiver developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL addon fmradio)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(VANTREL_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VANTREL_DEB_ARCH})
endif()
# Run-time dependencies from the libraries the binaries link (dpkg-shlibdeps); fmradio's own
# service-state library is found in the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(REGEX REPLACE "^/" "" staged_prefix ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${staged_prefix}/${VANTREL_INSTALL_PRIVATE_DIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_ADDON_PACKAGE_NAME ${VANTREL_ADDON_PACKAGE})
set(CPACK_DEBIAN_FMRADIO_PACKAGE_NAME ${VANTREL_FMRADIO_PACKAGE})
set(CPACK_COMPONENT_ADDON_DESCRIPTION
  "FM radio add-on for the media center (RTL-SDR, stereo, RDS)
A PVR add-on that receives broadcast FM radio with an RTL2832U USB dongle
through librtlsdr. It demodulates wide-band FM stereo and RDS in software and
hands the media center 48 kHz float stereo audio and RDS as UECP frames, with
a tuner dialog for adding channels.")
set(CPACK_COMPONENT_FMRADIO_DESCRIPTION
  "FM radio from an RTL-SDR dongle on the command line
fmradio drives the FM radio add-on without the media center: it lists, adds,
deletes, scans and plays channels through the sound card, into WAV/FLAC files
or to standard output, shows the signal status and RDS, and decodes IQ
recordings. It carries its own stand-ins for the media center's service
libraries and a replay device that plays generated stations; fmgen writes
such stations (stereo multiplex with RDS) as IQ recordings.")
set(CPACK_COMPONENT_FMRADIO_DEPENDS addon)
include(CPack)
