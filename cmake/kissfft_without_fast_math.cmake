# Read by kiss_fft's own CMake project right after its project() line (scripts/deps.sh passes it as
# CMAKE_PROJECT_kissfft_INCLUDE). The project adds -ffast-math to every compilation, after any flags
# we can pass, and fast-math lets the compiler regroup the transform's sums as it likes: the 32-bit
# build then rounds differently from the 64-bit ones, and with glibc's vector maths declarations
# (which fast-math turns on) the renaming of cos and sin no longer compiles. Once the project's file
# has been read, this takes the option out of its targets again, so kiss_fft computes in plain IEEE
# arithmetic on every target; the rest of its options stay.
cmake_language(DEFER CALL brume_kissfft_without_fast_math)

function(brume_kissfft_without_fast_math)
    get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    set(found FALSE)
    foreach(target IN LISTS targets)
        get_target_property(options ${target} COMPILE_OPTIONS)
        if(options AND "-ffast-math" IN_LIST options)
            list(REMOVE_ITEM options -ffast-math)
            set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${options})
            set(found TRUE)
        endif()
    endforeach()
    # A kiss_fft whose build adds the option some other way must not slip through unnoticed.
    if(NOT found)
        message(FATAL_ERROR "kiss_fft's build no longer adds -ffast-math as a compile option: see ${CMAKE_CURRENT_LIST_FILE}")
    endif()
endfunction()
