// What an exFAT find keeps of its stream extension beyond the fields every find has.
#pragma once

#include <cstdint>

#include "scan/found_entry.h"

namespace tvo {

struct ExfatFindFields {
  uint64_t dataLength = 0;   // bytes allocated (folders too)
  uint64_t validLength = 0;  // bytes written; the rest reads as zeros
  uint8_t noFatChain = 0;    // 1: the data is contiguous, the table holds no chain for it
  uint8_t unused[7] = {};    // no padding: every byte of the record is defined
};
static_assert(sizeof(ExfatFindFields) == 24);

inline ExfatFindFields ExfatFieldsOf(const FoundEntry& e) {
  return e.engineData.Get<ExfatFindFields>();
}
inline void SetExfatFields(FoundEntry& e, const ExfatFindFields& fields) {
  e.engineData.Set(fields);
}

}  // namespace tvo
