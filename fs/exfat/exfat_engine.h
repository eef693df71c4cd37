// The exFAT engine as the table of engines knows it.
#pragma once

#include "fs/engine.h"

namespace tvo {

const Engine& ExfatFileSystem();

}  // namespace tvo
