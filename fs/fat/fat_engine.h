// The FAT engine (FAT12, FAT16, FAT32) as the table of engines knows it.
#pragma once

#include "fs/engine.h"

namespace tvo {

const Engine& FatFileSystem();

}  // namespace tvo
