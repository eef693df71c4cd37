// The table of engines, and what callers ask of it: which engine a volume's boot
// sector belongs to, and the analysis of a drive's boot area by that engine.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fs/engine.h"
#include "os/drives.h"
#include "volume/analyze_result.h"
#include "volume/volume_info.h"

namespace tvo {

// Every engine, in the order in which they are asked to recognise a volume.
const std::vector<const Engine*>& Engines();

// The first engine that recognises the volume whose first sector is sector0 (v's
// drive part says what the system reports of it); null when none does.
const Engine* EngineFor(const VolumeInfo& v, std::span<const uint8_t> sector0);

// Reads the boot sector of the drive v.driveLetter and analyses it with its engine
// into v: v.analysedBy is the engine that recognised it, v.engine the one that
// scans it (both null when none recognises the volume, which is kAnalyzed with
// nothing taken from the boot sector, as for any other file system).
AnalyzeResult AnalyzeVolume(const DriveRegistry& drives, VolumeInfo& v);

// The same analysis over the boot area in memory (size bytes from sector 0, as
// many as the engine's analysis reads: twelve sectors for exFAT), chosen as
// AnalyzeVolume chooses it. Used by the tests and the fuzz targets.
AnalyzeResult AnalyzeBootSector(VolumeInfo& v, const uint8_t* bytes, uint32_t size);

}  // namespace tvo
