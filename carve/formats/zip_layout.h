// The records of a ZIP file: local file headers with their data (and a data
// descriptor when flagged), the central directory, the ZIP64 end records and the
// end of central directory record.
#pragma once

#include <cstdint>

namespace tvo::carve::zip {

inline constexpr uint32_t kLocalSig = 0x04034b50;
inline constexpr uint32_t kDescriptorSig = 0x08074b50;
inline constexpr uint32_t kCentralSig = 0x02014b50;
inline constexpr uint32_t kZip64EndSig = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSig = 0x07064b50;
inline constexpr uint32_t kEndSig = 0x06054b50;

inline constexpr uint32_t kLocalSize = 30;
inline constexpr uint32_t kCentralSize = 46;
inline constexpr uint32_t kEndSize = 22;
inline constexpr uint32_t kZip64LocatorSize = 20;

inline constexpr uint16_t kFlagEncrypted = 1;
inline constexpr uint16_t kFlagDescriptor = 8;
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflated = 8;
inline constexpr uint16_t kExtraZip64 = 0x0001;

// Local header fields (offsets from the signature).
inline constexpr int kLocalFlags = 6, kLocalMethod = 8, kLocalTime = 10, kLocalDate = 12,
                     kLocalCrc = 14, kLocalCompressed = 18, kLocalSizeField = 22,
                     kLocalNameLen = 26, kLocalExtraLen = 28;
// Central header fields.
inline constexpr int kCentralTime = 12, kCentralDate = 14, kCentralNameLen = 28,
                     kCentralExtraLen = 30, kCentralCommentLen = 32, kCentralLocalOffset = 42;
// End record fields.
inline constexpr int kEndEntries = 10, kEndCdSize = 12, kEndCdOffset = 16, kEndCommentLen = 20;

}  // namespace tvo::carve::zip
