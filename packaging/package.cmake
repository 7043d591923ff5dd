# Installation layout and the Debian package (make package: CPack's DEB generator).
include(GNUInstallDirs)

install(TARGETS vantrel-pet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/com.vantrel.pet.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/com.vantrel.pet.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY packaging/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

set(VANTREL_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/vantrel-pet.1.gz)
add_custom_command(
  OUTPUT ${VANTREL_MAN_PAGE}
  COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/packaging/vantrel-pet.1 > ${VANTREL_MAN_PAGE}
  DEPENDS packaging/vantrel-pet.1)
add_custom_target(man_page ALL DEPENDS ${VANTREL_MAN_PAGE})
install(FILES ${VANTREL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The pet service, one file with its dependencies placed as an npm package (scripts/stage-service),
# and vantrel-pet-service to run it.
set(VANTREL_SERVICE_TREE "" CACHE PATH "The pet service laid out by scripts/stage-service; empty: not installed")
if(VANTREL_SERVICE_TREE)
  install(DIRECTORY ${VANTREL_SERVICE_TREE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vantrel-pet USE_SOURCE_PERMISSIONS)
  file(CREATE_LINK ../${CMAKE_INSTALL_DATADIR}/vantrel-pet/node_modules/@vantrel/vantrel-pet/vantrel-pet-service.mjs
       ${CMAKE_CURRENT_BINARY_DIR}/vantrel-pet-service SYMBOLIC)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vantrel-pet-service DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Where the bundled service answers the build's cloud endpoint, systemd user units start it on
# demand there: a socket on the endpoint's address and port, enabled for every user by the
# package's maintainer scripts, and the service it starts, which exits again when idle.
set(VANTREL_SERVICE_IDLE_EXIT 300 CACHE STRING "Seconds the socket-activated pet service stays up without requests")
set(VANTREL_SERVICE_LISTEN "")
if(VANTREL_SERVICE_TREE AND _vantrel_endpoint MATCHES "^http://(127\\.0\\.0\\.1|localhost|\\[::1\\]):([0-9]+)(/|$)")
  set(_vantrel_listen_host ${CMAKE_MATCH_1})
  set(_vantrel_listen_port ${CMAKE_MATCH_2})
  if(_vantrel_listen_host STREQUAL "localhost")
    set(_vantrel_listen_host 127.0.0.1)
  endif()
  if(_vantrel_listen_port GREATER_EQUAL 1024 AND _vantrel_listen_port LESS_EQUAL 65535)
    set(VANTREL_SERVICE_LISTEN ${_vantrel_listen_host}:${_vantrel_listen_port})
  endif()
endif()
if(VANTREL_SERVICE_LISTEN)
  set(_vantrel_units ${CMAKE_CURRENT_BINARY_DIR}/systemd-user)
  configure_file(packaging/systemd/vantrel-pet-service.socket.in ${_vantrel_units}/vantrel-pet-service.socket @ONLY)
  # ExecStart names the executable where this installation puts it (/usr/bin in the package):
  # the prefix is known only when installing.
  install(CODE "
    set(VANTREL_SERVICE_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vantrel-pet-service\")
    set(VANTREL_SERVICE_IDLE_EXIT ${VANTREL_SERVICE_IDLE_EXIT})
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/packaging/systemd/vantrel-pet-service.service.in\"
                   \"${_vantrel_units}/vantrel-pet-service.service\" @ONLY)")
  install(FILES ${_vantrel_units}/vantrel-pet-service.socket ${_vantrel_units}/vantrel-pet-service.service
          DESTINATION lib/systemd/user)
  configure_file(packaging/debian/postinst.in ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst
      ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/prerm
      ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
elseif(VANTREL_SERVICE_TREE)
  message(STATUS "The cloud endpoint ${VANTREL_CLOUD_ENDPOINT} is not a loopback address with a port "
                 "from 1024: the package carries no systemd units for the bundled pet service")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel-pet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vantrel-pet developers <pet@vantrel.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "jellyfish desktop pet")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "An animated jellyfish floats over the desktop in a small transparent window and tilts after\n"
       "the mouse pointer. A click opens a panel to sign in, choose or adopt a pet, chat with it and\n"
       "poke it. The pet can also run on this computer with a local language-model tool\n"
       "(vantrel-pet-service, on Node.js).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vantrel.com/pet/)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Libraries from the executable; beside them what the program uses at run time:
# a Secret Service for the sign-in token, GStreamer for the bubble sound, fonts
# for the Chinese texts and the emoji, xdg-open for links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gnome-keyring | keepassxc, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio | gstreamer1.0-alsa, fonts-wqy-microhei | fonts-noto-cjk, fonts-noto-color-emoji, xdg-utils")
# The bundled pet service runs on Node.js: where it is the build's cloud endpoint (started on
# demand by the units above), the program needs it to sign in at all; otherwise it serves only
# adopter mode. npx comes with npm.
if(_vantrel_units)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", nodejs (>= 18)")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "npm")
else()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nodejs (>= 18), npm")
endif()
include(CPack)
