# What `cmake --install` puts under the prefix, and the Debian package made
# from it by `cpack -G DEB` (scripts/release.sh):
#   bin/kiv, bin/kivtool                     the programs
#   share/kiv/                               kiv.dat, the six modules, the three effects
#   share/man/man6/kiv.6, man1/kivtool.1     from docs/*.scd (scdoc)
#   share/applications/ID.desktop            the desktop entry
#   share/icons/hicolor/NxN/apps/ID.png      the emblem, 16 to 256 px (kiv_icon_builder)
#   share/metainfo/ID.metainfo.xml           AppStream metadata
#   share/doc/kiv/                           README.md, LICENSE
# kiv finds its data from its own place (../share/kiv), so the prefix can move.
include(GNUInstallDirs)

set(KIV_APP_ID org.kiv.Kiv)
set(KIV_HOMEPAGE "https://kiv.example.org" CACHE STRING "The project's home page (AppStream metadata, Debian package)")
set(KIV_MAINTAINER_EMAIL "developers@kiv.example.org" CACHE STRING "The Debian package's maintainer address")
set(KIV_RELEASE_DATE 2027-01-03)

file(RELATIVE_PATH kiv_data_relative ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/kiv)
target_compile_definitions(kiv_frontend PRIVATE KIV_DATA_RELATIVE="${kiv_data_relative}")

install(TARGETS kiv kivtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(kiv_data_files ${KIV_DATA_FILES})
list(TRANSFORM kiv_data_files PREPEND ${KIV_DATA_DIR}/)
install(FILES ${kiv_data_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/kiv)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The man pages, rendered from their scdoc sources.
find_program(KIV_SCDOC scdoc)
if(KIV_SCDOC)
  set(kiv_man_pages)
  foreach(page kiv.6 kivtool.1)
    set(out ${CMAKE_BINARY_DIR}/man/${page})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND sh -c "${KIV_SCDOC} < '${CMAKE_SOURCE_DIR}/docs/${page}.scd' > '${out}'"
      DEPENDS ${CMAKE_SOURCE_DIR}/docs/${page}.scd
      COMMENT "Rendering the man page ${page}"
      VERBATIM)
    list(APPEND kiv_man_pages ${out})
    string(REGEX MATCH "[0-9]$" section ${page})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  add_custom_target(kiv_man ALL DEPENDS ${kiv_man_pages})
else()
  message(STATUS "scdoc not found: the man pages are neither built nor installed")
endif()

# Desktop entry, icons, AppStream metadata.
install(FILES packaging/${KIV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(packaging/${KIV_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/${KIV_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${KIV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
if(TARGET kiv_icons)
  foreach(size ${KIV_ICON_SIZES})
    install(FILES ${CMAKE_BINARY_DIR}/icons/${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${KIV_APP_ID}.png)
  endforeach()
endif()

# The Debian package: kiv_VERSION_ARCH.deb in build/package. Depends comes
# from the programs' shared libraries (dpkg-shlibdeps); cmake/deb_tidy.cmake
# adds the copyright and changelog files and compresses what Debian wants
# compressed before the package is made.
configure_file(packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
configure_file(packaging/copyright ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kiv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The kiv developers")
set(CPACK_PACKAGE_CONTACT "The kiv developers <${KIV_MAINTAINER_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "1990s MS-DOS audiovisual show on an emulated PC")
# The long description; cpack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kiv plays ATOMSTROM, a fixed sequence of VGA scenes kept on the beat of
tracker music, on its own software models of a 486 PC with a VGA card and a
wavetable sound card. It shows the show in a window with sound, or renders
it faster than real time to a video, a sound file or pictures.

kivtool inspects the show's parts: the data archive, its pictures, the
music modules and the emulated sound card.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KIV_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb_tidy.cmake)
set(KIV_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
set(CPACK_KIV_PACKAGING_DIR ${KIV_PACKAGING_DIR})
set(CPACK_KIV_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_KIV_MANDIR ${CMAKE_INSTALL_MANDIR})
include(CPack)
