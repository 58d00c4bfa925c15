# Windows builds (mingw-w64 cross builds): platform libraries, the module's export list, and the
# test sources that only make sense on Linux.

# M_PI and friends as on other systems; windows.h without its min and max macros.
add_compile_definitions(_USE_MATH_DEFINES NOMINMAX)

# The window layer draws with GDI and asks with the common dialogs.
target_link_libraries(brume PUBLIC user32 gdi32 comdlg32)

# Exactly the two entry names leave the DLL; without a .def file mingw would export every
# dllexport-marked or, lacking those, every global symbol.
target_sources(tolvar_brume PRIVATE ${CMAKE_SOURCE_DIR}/src/plugin/exports.def)
set_target_properties(tolvar_brume PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/plugin/exports.def)

# The DLL's version resource (file version, product name, description), compiled by windres from the
# project's version.
enable_language(RC)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(BRUME_WINDOWS_BITNESS "64-bit")
else()
    set(BRUME_WINDOWS_BITNESS "32-bit")
endif()
configure_file(${CMAKE_SOURCE_DIR}/src/plugin/version.rc.in ${CMAKE_BINARY_DIR}/generated/version.rc @ONLY)
target_sources(tolvar_brume PRIVATE ${CMAKE_BINARY_DIR}/generated/version.rc)

if(BRUME_BUILD_TESTS)
    # Tests of Linux matters: peer plug-ins (.so files of other packages), the X server, and the
    # POSIX side of the path layer ('/' paths, symbolic links, pipes); test_os_win32.cpp covers the
    # Windows side.
    set(BRUME_LINUX_ONLY_TESTS test_host_third_party.cpp test_gui_x11.cpp test_os_path.cpp test_editor_x11.cpp
        test_browser_x11.cpp test_editor_x11_error_handler.cpp)
    get_target_property(brume_test_sources brume_tests SOURCES)
    foreach(name ${BRUME_LINUX_ONLY_TESTS})
        list(FILTER brume_test_sources EXCLUDE REGEX ".*/tests/${name}$")
    endforeach()
    set_property(TARGET brume_tests PROPERTY SOURCES ${brume_test_sources})
    # Some tests build a whole engine on the stack, as Linux's 8 MB main stack allows; Windows
    # programs get 1 MB unless the linker says otherwise.
    target_link_options(brume_tests PRIVATE -Wl,--stack,16777216)
    add_test(NAME brume_tests COMMAND brume_tests)
endif()

# The benchmark program (scripts/windows_bench.py --program): the browser scan builds its preset tree
# with POSIX calls, so it stays a Linux benchmark.
if(TARGET brume_bench)
    get_target_property(brume_bench_sources brume_bench SOURCES)
    list(FILTER brume_bench_sources EXCLUDE REGEX ".*/bench/bench_browser\\.cpp$")
    set_property(TARGET brume_bench PROPERTY SOURCES ${brume_bench_sources})
endif()
