# Copies every file below FROM whose name ends in EXT into the folder TO (flat): cmake -DFROM=...
# -DEXT=.sfz -DTO=... -P copy_seeds.cmake
file(GLOB_RECURSE found "${FROM}/*${EXT}")
file(MAKE_DIRECTORY "${TO}")
foreach(f ${found})
    file(COPY "${f}" DESTINATION "${TO}")
endforeach()
