// The whole exFAT scan (analysis with the boot checksum, first and second scan)
// and the recovery of every file it finds, on an in-memory exFAT image. Input form
// and option bits: fuzz/whole_scan.h.
#include <cstddef>
#include <cstdint>

#include "fuzz/whole_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvo::fuzz::RunWholeScanOf(data, size, tvo::fuzz::WholeScanKind::kExfat);
  return 0;
}

#ifdef TVO_LIBFUZZER
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned seed) {
  return tvo::fuzz::MutateImageInput(data, size, maxSize, seed);
}
#endif
