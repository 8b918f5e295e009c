// The export table by ordinal. Referencing every export here is also what pulls each one from
// the static core into the shared library.
#include <cstddef>

#include "kdx/strkit16.h"

namespace {

struct Entry {
  uint16_t ordinal;
  void* address;
};

void* Address(auto* function) { return reinterpret_cast<void*>(function); }

const Entry kExports[] = {
    {14, Address(DS_GETFIELD)},    {15, Address(DS_PUTFIELD)},  {16, Address(DS_INSERTFIELD)},
    {17, Address(DS_REMOVEFIELD)}, {18, Address(DS_COUNTFIELDS)}, {19, Address(DS_COUNTDLMS)},
    {20, Address(DS_REPLACEDLMS)}, {21, Address(DS_FINDDLM)},   {22, Address(DS_FINDFIELD)},
    {23, Address(DS_TELLFIELD)},
};

}  // namespace

extern "C" void* strkit16_ordinal(uint16_t ordinal) {
  for (const Entry& entry : kExports) {
    if (entry.ordinal == ordinal) return entry.address;
  }
  return nullptr;
}
