// Whole aligned blocks of a source kept in memory, the most recently used ones, for a
// source that decodes a whole block for every read however small (a compressed image
// read through a library that keeps none of what it decoded). The engines read a
// sector at a time: neighbouring reads then decode nothing again.
#pragma once

#include <cstddef>
#include <memory>

#include "io/sector_source.h"

namespace tvo {

inline constexpr size_t kMaxCacheBlock = 64 * 1024;
inline constexpr size_t kCacheBytes = size_t(16) << 20;  // held at most, by default

// block: the inner source's own unit when it is smaller than kMaxCacheBlock, so that a
// short read decodes no more than one of them; bytes: what is held at most.
std::unique_ptr<SectorSource> MakeBlockCache(std::unique_ptr<SectorSource> inner, size_t block,
                                             size_t bytes = kCacheBytes);

}  // namespace tvo
