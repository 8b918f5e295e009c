// KdxFetchField and KdxStoreField. The layout comes from exactly one source: an open dataset's
// descriptor (the handle is validated, the dataset's files are not touched, so no call frame
// runs) or the caller's format.
#include <optional>
#include <string_view>

#include "engine/api/api.h"
#include "engine/api/host_args.h"
#include "engine/api/shield.h"
#include "engine/dataset/datasets.h"
#include "engine/record/descriptor.h"
#include "engine/record/field_access.h"
#include "engine/record/record_codes.h"

KDX_NAMESPACE_BEGIN

namespace {

// The layout text. KST_BAD_PARAMETER_VALUE unless exactly one source is given and the other
// references are there, then KST_BAD_DATASET_NUMBER for a handle that is not an open dataset of
// the caller.
Status ChooseLayout(const HostHandle* handle, const DatasetRef& dataset, const HSTR* format,
                    bool references_given, std::string_view* text) {
  const bool by_handle = handle != nullptr && *handle != 0;
  if (Status s = ReadInput(format, text); !s.ok()) return s;
  if (by_handle == !text->empty() || !references_given) return Status(KST_BAD_PARAMETER_VALUE);
  if (!by_handle) return kOk;
  if (!dataset) return Status(KST_BAD_DATASET_NUMBER);
  *text = dataset->fields.descriptor;
  return kOk;
}

// An empty or missing record string becomes the empty record of the layout first.
Status EnsureRecord(const DatasetRef& dataset, std::string_view layout, HSTR* record) {
  if (HostStrLen(*record) != 0) return kOk;
  uint16_t size = 0;
  if (dataset) {
    size = dataset->fields.empty_record_size;
  } else {
    DescriptorSize measured;
    if (!MeasureDescriptor(layout, &measured).ok()) return Status(KST_BAD_PARAMETER_VALUE);
    size = measured.empty_record_size;
  }
  const HSTR fresh = HostStrAlloc(nullptr, size);
  if (fresh == 0) return Status(KST_BAD_PARAMETER_VALUE);
  HostStrFree(*record);
  *record = fresh;
  return kOk;
}

}  // namespace

namespace api {

int16_t FetchField(const HostHandle* handle, const HSTR* format, const HSTR* record,
                   const int16_t* field_number, const HSTR* type, void* value) {
  return Shield([&] {
    DatasetRef dataset(handle);
    std::string_view layout;
    const bool given = value != nullptr && field_number != nullptr;
    if (Status s = ChooseLayout(handle, dataset, format, given, &layout); !s.ok()) return s;
    std::optional<std::string_view> bytes;
    std::string_view type_text;
    if (Status s = ReadInput(record, &bytes); !s.ok()) return s;
    if (Status s = ReadInput(type, &type_text); !s.ok()) return s;
    if (!bytes) return Status(kRecordCut);
    FieldSpot spot;
    if (Status s = LocateField(layout, *bytes, *field_number, &spot); !s.ok() || !spot.found) {
      return s;
    }
    return FetchFoundField(*bytes, spot, type_text, value);
  });
}

int16_t StoreField(const HostHandle* handle, const HSTR* format, HSTR* record,
                   const int16_t* field_number, const HSTR* type, void* value) {
  return Shield([&] {
    DatasetRef dataset(handle);
    std::string_view layout;
    const bool given = record != nullptr && value != nullptr && field_number != nullptr;
    if (Status s = ChooseLayout(handle, dataset, format, given, &layout); !s.ok()) return s;
    std::string_view bytes, type_text;
    if (Status s = ReadInput(record, &bytes); !s.ok()) return s;
    if (Status s = ReadInput(type, &type_text); !s.ok()) return s;
    if (Status s = EnsureRecord(dataset, layout, record); !s.ok()) return s;
    FieldSpot spot;
    bytes = std::string_view(HostStrData(*record), HostStrLen(*record));
    if (Status s = LocateField(layout, bytes, *field_number, &spot); !s.ok() || !spot.found) {
      return s;
    }
    return StoreFoundField(record, spot, type_text, value);
  });
}

}  // namespace api

KDX_NAMESPACE_END
