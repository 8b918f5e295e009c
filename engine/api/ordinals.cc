// Exports by ordinal. Each named export has one ordinal per build; the 16-bit build adds
// entries that hosts reach by ordinal alone.
#include <array>

#include "engine/api/api.h"
#include "engine/api/export_names.h"

namespace {

namespace api = kdx::api;
constexpr bool kBuild16 = kdx::kBuild16;

struct Ordinal {
  uint16_t ordinal32;  // 0: not in the 32-bit build
  uint16_t ordinal16;  // 0: not in the 16-bit build
  void* address;
};

template <typename Function>
void* Address(Function* function) {
  return reinterpret_cast<void*>(function);
}

#define KDX_ROW(o32, o16, mixed, upper)          \
  Ordinal {                                      \
    o32, o16, Address(&KDX_EXPORT(mixed, upper)) \
  }

const std::array kOrdinals = {
    KDX_ROW(1, 2, KdxCreate, KDXCREATE),
    KDX_ROW(2, 3, KdxKill, KDXKILL),
    KDX_ROW(3, 4, KdxOpen, KDXOPEN),
    KDX_ROW(4, 5, KdxClose, KDXCLOSE),
    KDX_ROW(5, 6, KdxGet, KDXGET),
    KDX_ROW(6, 7, KdxPut, KDXPUT),
    KDX_ROW(7, 8, KdxDelete, KDXDELETE),
    KDX_ROW(8, 9, KdxBOF, KDXBOF),
    KDX_ROW(9, 10, KdxEOF, KDXEOF),
    KDX_ROW(10, 11, KdxWriteNote, KDXWRITENOTE),
    KDX_ROW(11, 12, KdxReadNote, KDXREADNOTE),
    KDX_ROW(12, 13, KdxFlush, KDXFLUSH),
    KDX_ROW(13, 14, KdxInfo, KDXINFO),
    KDX_ROW(14, 15, KdxReturnCode, KDXRETURNCODE),
    KDX_ROW(15, 16, KdxEncode, KDXENCODE),
    KDX_ROW(16, 17, KdxDecode, KDXDECODE),
    KDX_ROW(18, 19, KdxLock, KDXLOCK),
    KDX_ROW(19, 20, KdxUnlock, KDXUNLOCK),
    KDX_ROW(20, 21, KdxHash, KDXHASH),
    KDX_ROW(39, 41, KdxFetchField, KDXFETCHFIELD),
    KDX_ROW(40, 42, KdxStoreField, KDXSTOREFIELD),
    KDX_ROW(41, 43, KdxMovePtr, KDXMOVEPTR),
    KDX_ROW(42, 44, KdxCancel, KDXCANCEL),
    KDX_ROW(43, 45, KdxFix, KDXFIX),
    KDX_ROW(44, 46, KdxVal, KDXVAL),
#if KDX_BUILD16
    Ordinal{0, 38, Address(&KDXEXTENDEDERROR)},
#endif
    // Entries of the 16-bit build without a name.
    Ordinal{0, 1, Address(&api::ExitProcedure)},
    Ordinal{0, 22, Address(&api::LockByteEntry)},
    Ordinal{0, 23, Address(&api::TakeLockEntry)},
    Ordinal{0, 24, Address(&api::ReleaseLockEntry)},
    Ordinal{0, 33, Address(&api::RegisterDataset)},
    Ordinal{0, 34, Address(&api::UnregisterDataset)},
    Ordinal{0, 35, Address(&api::IsDatasetRegistered)},
    Ordinal{0, 36, Address(&api::CloseAllDatasets)},
    Ordinal{0, 39, Address(&api::ExtendedErrorValue)},
};

#undef KDX_ROW

void* FindOrdinal(uint16_t ordinal) {
  if (ordinal == 0) return nullptr;
  for (const Ordinal& row : kOrdinals) {
    if ((kBuild16 ? row.ordinal16 : row.ordinal32) == ordinal) return row.address;
  }
  return nullptr;
}

}  // namespace

extern "C" void* KDX_EXPORT(kdxeng32_ordinal, kdxeng16_ordinal)(uint16_t ordinal) {
  return FindOrdinal(ordinal);
}
