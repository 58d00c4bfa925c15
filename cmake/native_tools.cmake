# Cross builds: the programs that run during the build (the font rasteriser, the factory-data
# writer and the skin generator) come from a native build of the same sources, named by BRUME_NATIVE_BUILD.
set(BRUME_NATIVE_BUILD "" CACHE PATH "Native build folder holding make_font_atlas, make_factory_data and make_skin")
foreach(tool make_font_atlas make_factory_data make_skin)
    if(NOT EXISTS "${BRUME_NATIVE_BUILD}/${tool}")
        message(FATAL_ERROR "A cross build needs BRUME_NATIVE_BUILD: a native build with ${tool} built")
    endif()
    add_executable(${tool} IMPORTED GLOBAL)
    set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION "${BRUME_NATIVE_BUILD}/${tool}")
endforeach()
