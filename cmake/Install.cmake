# cmake --install: the programs, the reference plug-in and the SearXNG, Brave and Mojeek
# plug-ins (for signing them and serving them from a catalogue server; the desktop program
# itself fetches its plug-ins from the server), the catalogue server's example configuration,
# and the desktop entry with its icon.
include(GNUInstallDirs)

set(_mercaro_programs mercaro mercaro-catalogue-server mercaro-sign-plugin mercaro-demo-web)
if(TARGET prTrawlixV10)
  list(APPEND _mercaro_programs prTrawlixV10)
endif()
install(TARGETS ${_mercaro_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS sengine_al sengine_searxng sengine_brave sengine_mojeek
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/mercaro)

# The engine catalogue a user has without a catalogue service.
install(FILES ${PROJECT_SOURCE_DIR}/data/Catalogue.json DESTINATION ${CMAKE_INSTALL_DATADIR}/mercaro)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/catalogue-server/example/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mercaro/catalogue-server)

if(TARGET prTrawlixV10)
  install(FILES ${PROJECT_SOURCE_DIR}/data/mercaro.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/mercaro.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
