# The Debian package: the program, its desktop entry, AppStream metainfo and hicolor icons rendered
# from our own artwork. Only what is installed here goes into it (the simulator, the lab, tests and
# benchmarks install nothing). scripts/package builds it; dist/unix/package-files.txt lists its files.

set(CORVANE_APP_ID org.corvane.Corvane)
set(DIST_SRC ${CMAKE_SOURCE_DIR}/dist/unix)
set(DIST_OUT ${CMAKE_BINARY_DIR}/dist)

install(TARGETS corvane corvane-cli RUNTIME DESTINATION bin)
# The command line's bash completion (its manual page is made with the others below).
install(FILES ${DIST_SRC}/corvane-cli.bash-completion DESTINATION share/bash-completion/completions
  RENAME corvane-cli)
install(FILES ${DIST_SRC}/${CORVANE_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${DIST_SRC}/${CORVANE_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/resources/art/cv.svg DESTINATION share/icons/hicolor/scalable/apps
  RENAME ${CORVANE_APP_ID}.svg)

set(DIST_ICONS)
foreach(size 16 22 24 32 48 64 128 256)
  set(icon ${DIST_OUT}/icons/${size}x${size}/${CORVANE_APP_ID}.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DIST_OUT}/icons/${size}x${size}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:corvane-imagegen> png ${CMAKE_SOURCE_DIR}/resources/art/cv.svg ${icon} ${size} ${size}
    DEPENDS corvane-imagegen ${CMAKE_SOURCE_DIR}/resources/art/cv.svg
    COMMENT "Rendering the ${size}x${size} application icon" VERBATIM)
  list(APPEND DIST_ICONS ${icon})
  install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(corvane-icons ALL DEPENDS ${DIST_ICONS})

# What Debian asks of every package: the copyright and changelog (changelog.gz: a native package)
# in its documentation folder, and a manual page for each program (compressed without time stamps,
# as dh_compress does).
set(DIST_DOCS)
foreach(doc corvane.1 corvane-updater.1 corvane-cli.1 changelog)
  set(out ${DIST_OUT}/${doc}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DIST_OUT}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${DIST_SRC}/${doc} ${out}
    DEPENDS ${DIST_SRC}/${doc}
    COMMENT "Compressing ${doc}" VERBATIM)
  list(APPEND DIST_DOCS ${out})
endforeach()
add_custom_target(corvane-docs ALL DEPENDS ${DIST_DOCS})
install(FILES ${DIST_OUT}/corvane.1.gz ${DIST_OUT}/corvane-updater.1.gz ${DIST_OUT}/corvane-cli.1.gz
  DESTINATION share/man/man1)
install(FILES ${DIST_SRC}/copyright DESTINATION share/doc/corvane)
install(FILES ${DIST_OUT}/changelog.gz DESTINATION share/doc/corvane)

# The packaged program is built with Debian's flags, hardening included (fortified functions,
# relocations read-only and bound at start). Not with the sanitizers, which replace those functions.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS AND NOT CORVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # From the source folder: the flags map the current folder's paths (-ffile-prefix-map), and a
    # configure run from elsewhere would otherwise change them and rebuild the program.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
      ${DPKG_BUILDFLAGS} --get ${kind} OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    separate_arguments(DPKG_${kind} UNIX_COMMAND "${flags}")
  endforeach()
  foreach(target corvane_core corvane_lib corvane corvane-cli)
    target_compile_options(${target} PRIVATE ${DPKG_CPPFLAGS} ${DPKG_CXXFLAGS})
  endforeach()
  target_link_options(corvane PRIVATE ${DPKG_LDFLAGS})
  target_link_options(corvane-cli PRIVATE ${DPKG_LDFLAGS})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Corvane maintainers <maintainers@corvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find and manage MIREL network video devices")
set(CPACK_PACKAGE_DESCRIPTION "Corvane finds the MIREL NDI encoders and decoders on the computer's local
networks, shows and saves their configuration, switches their functions, plays
their recordings and upgrades their firmware. corvane-cli does the same from
scripts, without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Run as child processes, not linked; and a font for the Chinese texts, which the bundled one lacks.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "curl, fping, fonts-wqy-microhei | fonts-noto-cjk")
# The updater asks for rights through pkexec when Corvane runs as a user.
# avahi-daemon: the NDI view browses the network's NDI sources through the system's mDNS daemon.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, avahi-daemon")
include(CPack)
