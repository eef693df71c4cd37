# The fuzz targets and the libraries each one drives, shared by the fuzz build
# (fuzz/CMakeLists.txt) and the replay of the regression corpus in the normal
# test run (tests/fuzz_replay). A new target is added here, with its libraries,
# and its corpus folder to the replay list of tests/fuzz_replay/CMakeLists.txt.

# Everything a whole-volume run touches: the scan control calls every engine.
set(_tvo_whole_scan_libs tvo_control tvo_recovery tvo_fs tvo_fat tvo_ntfs tvo_exfat tvo_scan tvo_volume
    tvo_os)

set(TVO_FUZZ_TARGETS analyze fat_scan ntfs_scan exfat_scan ntfs_record fat_names image_open carve)
set(TVO_FUZZ_LIBS_analyze tvo_fs tvo_scan tvo_volume tvo_os)
set(TVO_FUZZ_LIBS_fat_scan ${_tvo_whole_scan_libs})
set(TVO_FUZZ_LIBS_ntfs_scan ${_tvo_whole_scan_libs})
set(TVO_FUZZ_LIBS_exfat_scan ${_tvo_whole_scan_libs})
set(TVO_FUZZ_LIBS_ntfs_record tvo_ntfs tvo_scan tvo_volume tvo_os)
set(TVO_FUZZ_LIBS_fat_names tvo_fat tvo_scan tvo_volume tvo_os)
# The carving formats and pass (fuzz_support needs the volume libraries).
set(TVO_FUZZ_LIBS_carve tvo_carve tvo_scan tvo_volume tvo_os)
# The opening of disk-image containers: io and os code only.
set(TVO_FUZZ_LIBS_image_open tvo_scan tvo_volume tvo_os)

# Sources of every target beside its own fuzz_<name>.cpp.
set(TVO_FUZZ_SUPPORT_SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_support.cpp)
