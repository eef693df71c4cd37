// The markers of a JPEG stream and the parts of its segments that carving reads.
#pragma once

#include <cstdint>

namespace tvo::carve::jpeg {

inline constexpr uint8_t kSoi = 0xD8;
inline constexpr uint8_t kEoi = 0xD9;
inline constexpr uint8_t kSos = 0xDA;
inline constexpr uint8_t kDqt = 0xDB;
inline constexpr uint8_t kDri = 0xDD;
inline constexpr uint8_t kDht = 0xC4;
inline constexpr uint8_t kSof0 = 0xC0;  // baseline
inline constexpr uint8_t kSof1 = 0xC1;  // extended sequential, Huffman
inline constexpr uint8_t kRst0 = 0xD0;
inline constexpr uint8_t kApp0 = 0xE0;
inline constexpr uint8_t kApp1 = 0xE1;  // EXIF
inline constexpr uint8_t kApp2 = 0xE2;  // ICC, MPF
inline constexpr uint8_t kTem = 0x01;

// Frame markers: SOF0..SOF15 less DHT (C4), JPG (C8) and DAC (CC).
inline bool IsSof(uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}
inline bool IsRst(uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

inline constexpr int kMaxComponents = 4;
inline constexpr int kMaxBlocksPerMcu = 10;

// MPF (APP2 "MPF\0"): a TIFF structure whose MP entry tag lists every picture.
inline constexpr uint16_t kTagMpEntry = 0xB002;
inline constexpr int kMpEntrySize = 16;  // attributes, size, offset, two dependents

}  // namespace tvo::carve::jpeg
