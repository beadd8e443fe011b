# The Debian package (scripts/package.sh): the three programs, the DOS names and the manual
# pages under /usr, its library dependencies computed by dpkg-shlibdeps.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian keeps the changelog compressed; made when the build is configured.
set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
execute_process(COMMAND gzip -9nc ${changelog} OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz
                COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kelvo authors <kelvo@kelvo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unpacks every archive of a directory into a directory of its own")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kelvo unpacks a whole directory of archives in one go, each into a directory\n"
    "of its own: ZIP, LZH, ARJ, ARC, PAK and ZOO, RAR through its configuration,\n"
    "archives nested inside archives too. It comes with kelvocfg, a menu that adds\n"
    "external unpackers and a virus scanner to its configuration, and with\n"
    "kelvo-archivers, the archivers it starts under their DOS names (PKUNZIP.EXE,\n"
    "LHA.EXE, ARJ.EXE, PKXARC.COM, PAK.EXE, ZOO.EXE, UNRAR.EXE), which never write\n"
    "outside their target directory and can list and test an archive before it is\n"
    "unpacked.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS clamav)
set(CPACK_STRIP_FILES ON)
include(CPack)
