# The fuzz targets and the libraries each one drives, shared by the fuzz build
# (fuzz/CMakeLists.txt) and the replay of the regression corpus in the normal
# test run (tests/fuzz_replay). A target is left out while the engine code that it
# drives is not in the tree.

# True when one of dir/*.cpp defines or calls name( .
function(_tvo_fuzz_has_code out dir name)
  file(GLOB _sources ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  foreach(_src ${_sources})
    file(STRINGS ${_src} _hits REGEX "${name}\\(")
    if(_hits)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

set(TVO_FUZZ_TARGETS)
_tvo_fuzz_has_code(_analyze volume AnalyzeBootSector)
if(_analyze)
  list(APPEND TVO_FUZZ_TARGETS analyze)
  set(TVO_FUZZ_LIBS_analyze tvo_scan tvo_volume tvo_platform)
endif()

set(_whole_scan_libs tvo_control tvo_recovery tvo_fat tvo_ntfs tvo_exfat tvo_scan tvo_volume tvo_platform)
_tvo_fuzz_has_code(_fat_walk fat WalkFatFolder)
_tvo_fuzz_has_code(_recover recovery RecoverFoundEntry)
_tvo_fuzz_has_code(_control control RunFirstScan)
if(_analyze AND _fat_walk AND _recover AND _control)
  list(APPEND TVO_FUZZ_TARGETS fat_scan)
  set(TVO_FUZZ_LIBS_fat_scan ${_whole_scan_libs})
endif()

_tvo_fuzz_has_code(_fixups ntfs ApplyFixups)
# The scan control calls the FAT engine too.
if(_analyze AND _fat_walk AND _fixups AND _recover AND _control)
  list(APPEND TVO_FUZZ_TARGETS ntfs_scan)
  set(TVO_FUZZ_LIBS_ntfs_scan ${_whole_scan_libs})
endif()
_tvo_fuzz_has_code(_exfat_scan exfat ScanExfatVolume)
if(_analyze AND _fat_walk AND _fixups AND _exfat_scan AND _recover AND _control)
  list(APPEND TVO_FUZZ_TARGETS exfat_scan)
  set(TVO_FUZZ_LIBS_exfat_scan ${_whole_scan_libs})
endif()
if(_fixups)
  list(APPEND TVO_FUZZ_TARGETS ntfs_record)
  set(TVO_FUZZ_LIBS_ntfs_record tvo_ntfs tvo_scan tvo_volume tvo_platform)
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/fat/fat_names.h)
  list(APPEND TVO_FUZZ_TARGETS fat_names)
  set(TVO_FUZZ_LIBS_fat_names tvo_fat tvo_scan tvo_volume tvo_platform)
endif()

# The opening of disk-image containers: platform code only.
_tvo_fuzz_has_code(_containers platform ExpandSourceVolumes)
if(_containers)
  list(APPEND TVO_FUZZ_TARGETS image_open)
  set(TVO_FUZZ_LIBS_image_open tvo_scan tvo_volume tvo_platform)
endif()

# Sources of every target beside its own fuzz_<name>.cpp.
set(TVO_FUZZ_SUPPORT_SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_support.cpp)
