/*
 * Compares two constants, so the answer is fixed when the program is compiled.
 */
#include <bit>

#include "os/drives.h"

namespace tvo {

bool IsLittleEndianProcessor() { return std::endian::native == std::endian::little; }

}  // namespace tvo
