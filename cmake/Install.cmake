# cmake --install: the programs; the plug-ins of MERCARO_PLUGINS (plugins/CMakeLists.txt) in
# lib/mercaro, the program's own plug-in folder, from which the engines of the
# local catalogue load without a signature (a catalogue service's engines are still fetched
# and checked; these files can also be signed and served from a catalogue server); the local
# catalogue, the catalogue server's example configuration, and the desktop entry with its icon.
# GNUInstallDirs comes from the top-level file, which derives the plug-in folder from it.

set(_mercaro_programs mercaro mercaro-catalogue-server mercaro-sign-plugin mercaro-demo-web)
if(TARGET prTrawlixV10)
  list(APPEND _mercaro_programs prTrawlixV10)
endif()
install(TARGETS ${_mercaro_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${MERCARO_PLUGINS} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/mercaro)

# The engine catalogue a user has without a catalogue service.
install(FILES ${PROJECT_SOURCE_DIR}/data/Catalogue.json DESTINATION ${CMAKE_INSTALL_DATADIR}/mercaro)
# The free-mail providers that label harvested addresses.
install(FILES ${PROJECT_SOURCE_DIR}/data/FreemailDomains.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mercaro)
# The disposable-mail domains of the address verification.
install(FILES ${PROJECT_SOURCE_DIR}/data/DisposableDomains.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mercaro)
# The sites a website search leaves out as no company's.
install(FILES ${PROJECT_SOURCE_DIR}/data/NonCompanySites.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mercaro)

# The user guide and the licence of the Help menu.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mercaro)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/catalogue-server/example/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mercaro/catalogue-server)

if(TARGET prTrawlixV10)
  install(FILES ${PROJECT_SOURCE_DIR}/data/mercaro.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/mercaro.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
