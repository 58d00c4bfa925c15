# Cross builds: the programs that run during the build (the font rasteriser and the factory-data
# writer) come from a native build of the same sources, named by BRUME_NATIVE_BUILD.
set(BRUME_NATIVE_BUILD "" CACHE PATH "Native build folder holding make_font_atlas and make_factory_data")
foreach(tool make_font_atlas make_factory_data)
    if(NOT EXISTS "${BRUME_NATIVE_BUILD}/${tool}")
        message(FATAL_ERROR "A cross build needs BRUME_NATIVE_BUILD: a native build with ${tool} built")
    endif()
    add_executable(${tool} IMPORTED GLOBAL)
    set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION "${BRUME_NATIVE_BUILD}/${tool}")
endforeach()
