# The Debian package: the program, its desktop entry, AppStream metainfo and hicolor icons rendered
# from our own artwork. Only what is installed here goes into it (the simulator, the lab, tests and
# benchmarks install nothing). scripts/package builds it; dist/unix/package-files.txt lists its files.

set(CORVANE_APP_ID org.corvane.Corvane)
set(DIST_SRC ${CMAKE_SOURCE_DIR}/dist/unix)
set(DIST_OUT ${CMAKE_BINARY_DIR}/dist)

install(TARGETS corvane RUNTIME DESTINATION bin)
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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Corvane maintainers <maintainers@corvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find and manage MIREL network video devices")
set(CPACK_PACKAGE_DESCRIPTION "Corvane finds the MIREL NDI encoders and decoders on the computer's local
networks, shows and saves their configuration, switches their functions, plays
their recordings and upgrades their firmware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Run as child processes, not linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "curl, fping")
# The updater asks for rights through pkexec when Corvane runs as a user.
# avahi-daemon: the NDI view browses the network's NDI sources through the system's mDNS daemon.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec | policykit-1, avahi-daemon")
include(CPack)
