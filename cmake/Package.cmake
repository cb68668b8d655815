# What `cmake --install` puts where, and the Debian package CPack makes of it (./x package).
# Included from the top CMakeLists.txt once the program target exists.
include(GNUInstallDirs)

set(KESTREL_APP_ID net.kestrel_recorder.Kestrel)
set(KESTREL_HOMEPAGE "https://www.kestrel-recorder.net/")
set(KESTREL_MAINTAINER "Morvex <packages@kestrel-recorder.net>")
# The release date in the AppStream data, the manual page and the changelog: the day of the build,
# or of SOURCE_DATE_EPOCH when set (./x package sets it to the last commit's time, so the same
# commit always makes the same files).
string(TIMESTAMP KESTREL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KESTREL_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(pkg_gen ${CMAKE_BINARY_DIR}/package)
configure_file(res/package/${KESTREL_APP_ID}.metainfo.xml.in ${pkg_gen}/${KESTREL_APP_ID}.metainfo.xml @ONLY)
configure_file(res/package/kestrel.1.in ${pkg_gen}/kestrel.1 @ONLY)
configure_file(res/package/changelog.in ${pkg_gen}/changelog @ONLY)

# Debian wants the manual page and the changelog compressed, without a time stamp inside.
set(pkg_gz)
foreach(file kestrel.1 changelog)
  add_custom_command(OUTPUT ${pkg_gen}/${file}.gz
                     COMMAND gzip -9nc ${pkg_gen}/${file} > ${pkg_gen}/${file}.gz
                     DEPENDS ${pkg_gen}/${file}
                     VERBATIM)
  list(APPEND pkg_gz ${pkg_gen}/${file}.gz)
endforeach()
add_custom_target(kestrel_package_docs ALL DEPENDS ${pkg_gz})

install(TARGETS kestrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES res/${KESTREL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pkg_gen}/${KESTREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icon at every size the artwork tool draws, and its scalable drawing.
file(GLOB icon_pngs RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/res/icons ${CMAKE_CURRENT_SOURCE_DIR}/res/icons/128_app_*.png)
foreach(png ${icon_pngs})
  string(REGEX REPLACE "^128_app_([0-9]+)\\.png$" "\\1" size ${png})
  install(FILES res/icons/${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME kestrel.png)
endforeach()
install(FILES res/icons/kestrel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${pkg_gen}/kestrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES res/package/copyright ${pkg_gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VENDOR Morvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KESTREL_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders as Debian has them whatever the umask of whoever builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop call recorder for Skype and other voice programs")
# The summary above is the first line of the package's description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kestrel sits beside the Skype desktop client and records its calls to MP3
files: both sides or one, in mono or in stereo with a side on each channel,
automatically when a call is answered or started and paused by hand. Calls
of other voice programs (browser, meeting and chat apps) are recorded from
the sound server's microphone and speakers. A history of the recorded calls,
grouped by day, has a player and a search.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KESTREL_HOMEPAGE})
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries the binary links (Qt, LAME, libmpg123, libpulse, pugixml, xcb) come from
# dpkg-shlibdeps; Qt's windows also need its platform plugins, which nothing links, and a font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core | fonts-freefont-ttf | fonts-liberation2")
# A sound server for desktop calls and the history player; Skype calls need none.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio")
include(CPack)
