# Debian packages: `cpack -G DEB` in the build folder makes rovel_*.deb (the
# runtime) and rovel-demo_*.deb (the demo, read-only under
# /usr/share/games/rovel-demo, started from the menu).
set(CPACK_PACKAGE_NAME rovel)
set(CPACK_PACKAGE_VENDOR "Rovel")
# Whoever builds the packages for others names themselves here.
set(ROVEL_PACKAGE_CONTACT "Rovel developers <rovel@localhost>" CACHE STRING "The Debian packages' Maintainer field")
set(CPACK_PACKAGE_CONTACT "${ROVEL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install-time files (the demo's desktop entry, the manual page) see the
# package's prefix, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL rovel demo)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The runtime holds no game of its own (Debian's games section is for those).
set(CPACK_DEBIAN_ROVEL_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

set(CPACK_DEBIAN_ROVEL_PACKAGE_NAME rovel)
set(CPACK_COMPONENT_ROVEL_DESCRIPTION
    "native runtime for visual novels
Plays games that an authoring tool compiled ahead of time (byte code, data
tables, archives, images, sounds and movies) in a window or full screen, on
X11 or Wayland, with or without a sound card or a GPU. Games installed
read-only save in the player's own data folder.")
# What the executable and its library link, found by dpkg-shlibdeps; what
# the library maps only when a game needs it comes as Recommends: FFmpeg for
# movies, OpenSSL for posting, the Japanese faces games name, Mesa's drivers.
set(CPACK_DEBIAN_ROVEL_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ROVEL_PACKAGE_RECOMMENDS
    "libavcodec59, libavformat59, libswscale6, libswresample4, libavutil57, libssl3, fonts-ipafont-gothic, fonts-ipafont-mincho, libgl1-mesa-dri, xdg-utils")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME rovel-demo)
set(CPACK_DEBIAN_DEMO_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_DEMO_DESCRIPTION
    "short visual novel for the Rovel runtime
The park and the shrine: a demo game with fades, choices, voices, movies
and saves, installed read-only; it saves in the player's own data folder.
Start it from the menu, or with rovel /usr/share/games/rovel-demo.")
# Its opening and its lantern are movies.
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS
    "rovel (= ${PROJECT_VERSION}-1), libavcodec59, libswscale6, libswresample4, libavutil57, fonts-ipafont-gothic")

include(CPack)
