// The chains of the allocation table and the tests built on them, over a FatVolume.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs/fat/fat_volume.h"
#include "fs/fat/restore_list.h"

namespace tvo {

class WalkTable;

uint32_t NextCluster(FatVolume& volume, uint32_t cluster);
// The clusters of the chain from cluster: 0 when it leaves the volume or comes back
// to a cluster it passed.
uint32_t ChainLength(FatVolume& volume, uint32_t cluster);
// Reads the chain from cluster into buffer (bufferSize bytes, at least
// ChainLength(cluster) * bytesPerCluster).
bool ReadChain(FatVolume& volume, uint32_t cluster, uint8_t* buffer, size_t bufferSize);

// The start cluster of an entry is free: cluster 0 only for an entry whose flag
// (its size, or 42 for a folder) is 0.
bool IsStartClusterFree(FatVolume& volume, uint32_t cluster, uint32_t flag);

// Whether a deleted entry's data can be had from its start cluster: not at all, from
// the free clusters, or from a live copy in the system-restore folder (its cluster
// is in use, and the restore list names it).
enum class StartClusterUse { kRefused, kFree, kRestoreCopy };
// The start cluster alone (the recover command's test).
StartClusterUse StartClusterUseOf(FatVolume& volume, const RestoreList& restore, uint32_t cluster,
                                  uint32_t size);
// The start cluster of a directory entry (its 32 bytes): a restore copy must also
// have the entry's bytes 14..31.
StartClusterUse EntryStartClusterUse(FatVolume& volume, const RestoreList& restore,
                                     uint32_t cluster, uint32_t size, const uint8_t* dirEntry);

// A deleted file of size bytes from cluster on is in fair condition: the clusters it
// would need in one piece are not all free, or run past the end of the source.
bool ConditionFair(FatVolume& volume, uint32_t cluster, uint32_t size);

// The cluster is none of the folder's at folderIndex of the walk table, its
// ancestors' or (FAT32) the root folder's: the walk may enter it from there.
bool NotInAncestry(FatVolume& volume, const WalkTable& table, uint32_t cluster,
                   int64_t folderIndex);

}  // namespace tvo
