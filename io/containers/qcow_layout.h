// The parts of a qcow2 image that say where each cluster of the disk is stored: the
// header, the two-level table (L1 entries point to L2 tables, L2 entries to clusters)
// and the bits of an entry. All fields are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/containers/vhd_layout.h"

namespace tvo::qcow {

using vhd::BigEndian;  // big-endian value of n bytes at an offset; 0 outside the span

constexpr size_t kHeaderMagic = 0;          // 4 bytes, "QFI\xfb"
constexpr size_t kHeaderVersion = 4;        // u32: 2 or 3
constexpr size_t kHeaderBackingOffset = 8;  // u64: file offset of the backing name, 0 none
constexpr size_t kHeaderClusterBits = 20;   // u32: log2 of the cluster size
constexpr size_t kHeaderSize = 24;          // u64: bytes of the virtual disk
constexpr size_t kHeaderCryptMethod = 32;   // u32: 0 none
constexpr size_t kHeaderL1Size = 36;        // u32: entries of the L1 table
constexpr size_t kHeaderL1Offset = 40;      // u64: file offset of the L1 table
constexpr size_t kHeaderIncompatible = 72;  // u64 (version 3): incompatible features
constexpr size_t kHeaderLengthField = 100;  // u32 (version 3): bytes of the header
constexpr size_t kHeaderV2Bytes = 72;
constexpr size_t kHeaderV3Bytes = 104;

// Incompatible features a reader of the clusters may meet: the image is marked dirty
// (its reference counts may be stale, its tables are not), and compressed clusters
// use another method (they are left to the library).
constexpr uint64_t kFeatureDirty = 1;
constexpr uint64_t kFeatureCompressionType = 8;

// An L1 or L2 entry: the file offset, and (L2) the flags of the cluster.
constexpr uint64_t kOffsetMask = 0x00FFFFFFFFFFFE00ull;
constexpr uint64_t kL2Compressed = uint64_t{1} << 62;
constexpr uint64_t kL2ZeroCluster = 1;  // version 3: the cluster reads as zeros

constexpr uint32_t kMinClusterBits = 9;
constexpr uint32_t kMaxClusterBits = 21;

}  // namespace tvo::qcow
