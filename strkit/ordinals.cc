// The export table by ordinal. Referencing every export here is also what pulls each one from
// the static core into the shared library.
#include <cstddef>

#include "kdx/strkit16.h"

namespace {

// Maps export ordinals to function addresses: kExports pairs each number with an address that
// Address has turned into a plain pointer, and strkit16_ordinal searches the pairs.
struct Entry {
  uint16_t ordinal;
  void* address;
};

// The parameter type is deduced, so functions of different signatures fit one table; a caller has
// to cast the result back to the right signature before calling it.
void* Address(auto* function) {
  return reinterpret_cast<void*>(function);
}

// Lookup compares the stored numbers and not positions, so gaps do no harm.
const Entry kExports[] = {
    {5, Address(SS_STOREALL)},     {6, Address(SS_FETCHALL)},     {7, Address(SS_STOREITEM)},
    {8, Address(SS_FETCHITEM)},    {9, Address(SS_PIECECOUNT)},   {10, Address(SS_PIECEITEMNO)},
    {11, Address(SS_PIECESIZE)},   {12, Address(SS_ITEMCOUNT)},   {13, Address(SS_ITEMTYPE)},
    {14, Address(DS_GETFIELD)},    {15, Address(DS_PUTFIELD)},    {16, Address(DS_INSERTFIELD)},
    {17, Address(DS_REMOVEFIELD)}, {18, Address(DS_COUNTFIELDS)}, {19, Address(DS_COUNTDLMS)},
    {20, Address(DS_REPLACEDLMS)}, {21, Address(DS_FINDDLM)},     {22, Address(DS_FINDFIELD)},
    {23, Address(DS_TELLFIELD)},   {24, Address(US_TRIM)},        {25, Address(US_PROPER)},
    {26, Address(US_REVERSE)},     {27, Address(US_LJUSTIFY)},    {28, Address(US_RJUSTIFY)},
    {29, Address(US_CJUSTIFY)},    {30, Address(US_STRIPOUT)},    {31, Address(US_LEAVEONLY)},
    {32, Address(US_TRANSLATE)},   {34, Address(SS_LENTYPE)},
};

}  // namespace

extern "C" void* strkit16_ordinal(uint16_t ordinal) {
  for (const Entry& entry : kExports) {
    if (entry.ordinal == ordinal) return entry.address;
  }
  // Ordinals without an entry, such as 4 or 33, end here.
  return nullptr;
}
