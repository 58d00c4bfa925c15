# `cmake --install` places the module and its data folder side by side in a VST folder. On Linux
# the default is ~/.vst (Qtractor searches it as it comes; Ardour once it is added to its Linux VST2
# path, see the README); CMAKE_INSTALL_PREFIX (at configure time, or --prefix at install time) names
# another.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND NOT WIN32 AND DEFINED ENV{HOME})
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.vst" CACHE PATH "The VST folder the module is installed into" FORCE)
endif()
install(TARGETS tolvar_brume LIBRARY DESTINATION . RUNTIME DESTINATION .)
install(DIRECTORY "$<TARGET_FILE_DIR:tolvar_brume>/tolvar_brume_data" DESTINATION .)
