# Installation and the Debian packages.
#
# cmake --install puts the programs in bin/, our shared libraries and the module package in
# lib/<arch>/kmr/ (found through the programs' RUNPATH and the host's package directories) and the
# data files in share/kmr/. CPack makes three Debian packages:
#   kmr-comum     the class library's data half, which both the workstation and the server use
#   kmr-estacao   the workstation: kmr-host, the suite, network client and class libraries, the
#                 module package, a desktop entry with its icon, the settings /etc/kmr/kmr.ini
#   kmr-servidor  the application server and kmr-dbtool, a systemd unit running as user kmr, the
#                 settings in /etc/kmr/, the database under /var/lib/kmr/ (readable by the group
#                 kmr-operadores), the administrator's guide
# Each has /usr/share/doc/<package>/ with the copyright and the changelog.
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
# The workstation's settings for a one-machine install; a conffile, so an administrator's edits
# survive upgrades. A user's ~/.config/kmr/kmr.ini comes before it.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kmr.ini DESTINATION /etc/kmr COMPONENT estacao)

install(TARGETS kmr-appserver kmr-dbtool RUNTIME DESTINATION bin COMPONENT servidor)
install(FILES ${PROJECT_SOURCE_DIR}/database/schema.sqlite.sql ${PROJECT_SOURCE_DIR}/database/schema.firebird.sql
              ${PROJECT_SOURCE_DIR}/database/demo.sql ${PROJECT_SOURCE_DIR}/database/README.md
        DESTINATION share/kmr/database COMPONENT servidor)
# The demo's reference data as CSV: the example of what kmr-dbtool --import reads.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/database/referencia DESTINATION share/kmr/database COMPONENT servidor)
# The company's certificate authority and the servers' certificates (docs/tls.md).
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/mkcert DESTINATION share/kmr RENAME kmr-mkcert COMPONENT servidor)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kmr-appserver.service DESTINATION lib/systemd/system COMPONENT servidor)
# The settings live in /etc/kmr/ whatever the prefix (the Debian package's prefix is /usr).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kmr-appserver.conf DESTINATION /etc/kmr COMPONENT servidor)

# /usr/share/doc/<package>/: the copyright and the Debian changelog (gzip -9n, as Debian keeps it)
# for each package; the administrator's guide with the server.
set(_changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog OUTPUT_FILE ${_changelog_gz}
                RESULT_VARIABLE _gzip_rc)
if(NOT _gzip_rc EQUAL 0)
    message(FATAL_ERROR "gzip packaging/changelog: ${_gzip_rc}")
endif()
foreach(_c comum estacao servidor)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_changelog_gz}
            DESTINATION share/doc/kmr-${_c} COMPONENT ${_c})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/guia-do-administrador.md DESTINATION share/doc/kmr-servidor COMPONENT servidor)
# Manual pages (gzip -9n too): what each program is, its files, where the rest is (--help, the guide).
foreach(_m kmr-host:estacao kmr-appserver:servidor kmr-dbtool:servidor)
    string(REPLACE ":" ";" _m ${_m})
    list(GET _m 0 _prog)
    list(GET _m 1 _c)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${_prog}.1)
    execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/man/${_prog}.1
                    OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/${_prog}.1.gz RESULT_VARIABLE _gzip_rc)
    if(NOT _gzip_rc EQUAL 0)
        message(FATAL_ERROR "gzip packaging/man/${_prog}.1: ${_gzip_rc}")
    endif()
    install(FILES ${PROJECT_BINARY_DIR}/packaging/${_prog}.1.gz DESTINATION share/man/man1 COMPONENT ${_c})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kmr)
set(CPACK_PACKAGE_VENDOR "Kalvora")
set(CPACK_PACKAGE_CONTACT "Equipe KMR <kmr@kalvora.com.br>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL comum estacao servidor)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_STRIP_FILES ON)
# The C and C++ runtimes the build machine has, as the lowest version the programs need
# (dpkg-shlibdeps cannot follow our private libraries; the Qt ones are named below).
set(_runtime_deps "")
foreach(_p libc6 libstdc++6 libgcc-s1)
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${_p} OUTPUT_VARIABLE _ver RESULT_VARIABLE _rc ERROR_QUIET)
    if(_rc EQUAL 0 AND _ver)
        string(REGEX REPLACE "-[^-]*$" "" _ver "${_ver}")
        list(APPEND _runtime_deps "${_p} (>= ${_ver})")
    else()
        list(APPEND _runtime_deps ${_p})
    endif()
endforeach()
list(JOIN _runtime_deps ", " _runtime_deps)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_COMUM_PACKAGE_NAME kmr-comum)
set(CPACK_DEBIAN_COMUM_PACKAGE_DEPENDS "${_runtime_deps}, libqt6core6 (>= 6.4)")
set(CPACK_COMPONENT_COMUM_DESCRIPTION "KMR: biblioteca de dados comum à estação e ao servidor
A metade de dados da biblioteca de classes da suíte Kalvora (conjuntos
de dados, campos, variantes), usada pela estação de trabalho
(kmr-estacao) e pelo servidor (kmr-servidor).")
set(CPACK_DEBIAN_ESTACAO_PACKAGE_NAME kmr-estacao)
set(CPACK_DEBIAN_ESTACAO_PACKAGE_DEPENDS
    "${_runtime_deps}, kmr-comum (= ${PROJECT_VERSION}), libqt6widgets6 (>= 6.4), libqt6network6 (>= 6.4), libqt6sql6 (>= 6.4), libqt6sql6-sqlite, libqt6sql6-ibase, libsqlite3-0, libsodium23, libssl3, libqt6printsupport6 (>= 6.4), libqt6pdf6 (>= 6.4), libxlsxwriter4, libzxing2, qt6-translations-l10n")
set(CPACK_COMPONENT_ESTACAO_DESCRIPTION "KMR: estação de trabalho (kmr-host e o módulo de reembolso)
O programa kmr-host da suíte Kalvora com o módulo KMR02000, Reembolso de
Suprimento de Valores, e as bibliotecas da suíte; uma entrada no menu de
aplicativos. As configurações ficam em /etc/kmr/kmr.ini (ou em
~/.config/kmr/kmr.ini de cada usuário).")
set(CPACK_DEBIAN_SERVIDOR_PACKAGE_NAME kmr-servidor)
set(CPACK_DEBIAN_SERVIDOR_PACKAGE_DEPENDS
    "${_runtime_deps}, kmr-comum (= ${PROJECT_VERSION}), libqt6network6 (>= 6.4), libqt6sql6 (>= 6.4), libqt6sql6-sqlite, libqt6sql6-ibase, libsqlite3-0, libsodium23, libssl3, libfbclient2, adduser")
set(CPACK_COMPONENT_SERVIDOR_DESCRIPTION "KMR: servidor de aplicação (kmr-appserver, kmr-dbtool e o serviço)
O servidor de aplicação do módulo Reembolso de Suprimento de Valores, o
serviço systemd kmr-appserver (usuário kmr) e a ferramenta kmr-dbtool,
que cria o banco (SQLite ou Firebird). O banco SQLite de uma máquina só
fica em /var/lib/kmr, legível pelo grupo kmr-operadores. Guia:
/usr/share/doc/kmr-servidor/guia-do-administrador.md.")
set(CPACK_DEBIAN_SERVIDOR_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/servidor/postinst ${PROJECT_SOURCE_DIR}/packaging/servidor/prerm
    ${PROJECT_SOURCE_DIR}/packaging/servidor/postrm ${PROJECT_SOURCE_DIR}/packaging/servidor/conffiles)
set(CPACK_DEBIAN_ESTACAO_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/estacao/conffiles)
set(CPACK_DEBIAN_ESTACAO_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_SERVIDOR_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
