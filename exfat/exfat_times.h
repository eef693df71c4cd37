// exFAT time stamps: a 32-bit DOS-style local date and time (2-second steps), a
// 10 ms increment (0..199) and a UTC offset byte (bit 7 valid, bits 0-6 a signed
// count of 15-minute steps).
#pragma once

#include <cstdint>
#include <ctime>

namespace tvo {

// The packed stamp of FoundEntry::exfatModified/exfatAccessed as a time since the
// epoch (UTC). False when the stamp is zero or holds no valid date. A stamp
// without a valid offset is local time, as the systems that write it read it.
bool ExfatStampToTimespec(uint64_t packed, struct timespec* out);

}  // namespace tvo
