# Installation and the Debian packages.
#
# cmake --install puts the programs in bin/, our shared libraries and the module package in
# lib/<arch>/kmr/ (found through the programs' RUNPATH and the host's package directories) and the
# data files in share/kmr/. CPack makes three Debian packages:
#   kmr-comum     the class library's data half, which both the workstation and the server use
#   kmr-estacao   the workstation: kmr-host, the suite, network client and class libraries, the
#                 module package, a desktop entry with its icon
#   kmr-servidor  the application server and kmr-dbtool, a systemd unit running as user kmr, the
#                 settings in /etc/kmr/, the database under /var/lib/kmr/
set(_pkgdir ${KMR_INSTALL_PKGDIR})

# Programs find our libraries relative to themselves, wherever the tree is unpacked.
set_target_properties(kmr-host kmr-appserver kmr-dbtool PROPERTIES INSTALL_RPATH "$ORIGIN/../${_pkgdir}")
set_target_properties(classlib kmrnet suite kmr02000 PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS classdata LIBRARY DESTINATION ${_pkgdir} COMPONENT comum)
install(TARGETS classlib kmrnet suite LIBRARY DESTINATION ${_pkgdir} COMPONENT estacao)
install(TARGETS kmr02000 LIBRARY DESTINATION ${_pkgdir} COMPONENT estacao)
install(TARGETS kmr-host RUNTIME DESTINATION bin COMPONENT estacao)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kmr-host.desktop DESTINATION share/applications COMPONENT estacao)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kmr-host.svg DESTINATION share/icons/hicolor/scalable/apps
        COMPONENT estacao)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kmr.ini.exemplo DESTINATION share/kmr COMPONENT estacao)

install(TARGETS kmr-appserver kmr-dbtool RUNTIME DESTINATION bin COMPONENT servidor)
install(FILES ${PROJECT_SOURCE_DIR}/database/schema.sqlite.sql ${PROJECT_SOURCE_DIR}/database/schema.firebird.sql
              ${PROJECT_SOURCE_DIR}/database/demo.sql ${PROJECT_SOURCE_DIR}/database/README.md
        DESTINATION share/kmr/database COMPONENT servidor)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kmr-appserver.service DESTINATION lib/systemd/system COMPONENT servidor)
# The settings live in /etc/kmr/ whatever the prefix (the Debian package's prefix is /usr).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kmr-appserver.conf DESTINATION /etc/kmr COMPONENT servidor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kmr)
set(CPACK_PACKAGE_VENDOR "Kalvora")
set(CPACK_PACKAGE_CONTACT "Equipe KMR <kmr@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL comum estacao servidor)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_COMUM_PACKAGE_NAME kmr-comum)
set(CPACK_DEBIAN_COMUM_PACKAGE_DEPENDS "libqt6core6 (>= 6.4)")
set(CPACK_COMPONENT_COMUM_DESCRIPTION "KMR: biblioteca de dados comum à estação e ao servidor")
set(CPACK_DEBIAN_ESTACAO_PACKAGE_NAME kmr-estacao)
set(CPACK_DEBIAN_ESTACAO_PACKAGE_DEPENDS
    "kmr-comum (= ${PROJECT_VERSION}), libqt6widgets6 (>= 6.4), libqt6network6 (>= 6.4), libqt6sql6 (>= 6.4), libqt6sql6-sqlite, libqt6sql6-ibase, libsqlite3-0, libsodium23, libssl3, libqt6printsupport6 (>= 6.4), libxlsxwriter4, qt6-translations-l10n")
set(CPACK_COMPONENT_ESTACAO_DESCRIPTION "KMR: estação de trabalho (kmr-host e o módulo Reembolso de Suprimento de Valores)")
set(CPACK_DEBIAN_SERVIDOR_PACKAGE_NAME kmr-servidor)
set(CPACK_DEBIAN_SERVIDOR_PACKAGE_DEPENDS
    "kmr-comum (= ${PROJECT_VERSION}), libqt6network6 (>= 6.4), libqt6sql6 (>= 6.4), libqt6sql6-sqlite, libqt6sql6-ibase, libsqlite3-0, libsodium23, libssl3, libfbclient2, adduser")
set(CPACK_COMPONENT_SERVIDOR_DESCRIPTION "KMR: servidor de aplicação (kmr-appserver, kmr-dbtool e o serviço systemd)")
set(CPACK_DEBIAN_SERVIDOR_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/servidor/postinst ${PROJECT_SOURCE_DIR}/packaging/servidor/conffiles)
set(CPACK_DEBIAN_SERVIDOR_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
