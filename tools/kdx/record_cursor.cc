#include "tools/kdx/record_cursor.h"

#include "tools/kdx/tool_error.h"

namespace kdx::tool {

namespace {
constexpr int16_t kNextRaw = 0x0002 | kRawRecord;
constexpr int16_t kRecordWithoutData = 765;
}  // namespace

RecordCursor::RecordCursor(Dataset& dataset, int key_index)
    : dataset_(dataset), key_index_(static_cast<int16_t>(key_index)) {
  dataset.CheckKeyIndex(key_index);
  const int16_t status = KdxBOF(dataset.handle(), &key_index_);
  if (status != KST_OK) FailStatus(dataset.files().data, "cannot go to the first key", status);
}

bool RecordCursor::Next(std::string* primary, std::string* record) {
  data_.Clear();
  const int16_t status = KdxGet(dataset_.handle(), &key_index_, &kNextRaw, key_in_.variable(),
                                key_out_.variable(), primary_out_.variable(), data_.variable());
  if (status == KST_NOT_FOUND) return false;
  if (status != KST_OK && status != kRecordWithoutData) {
    FailStatus(dataset_.files().data,
               "cannot read the record after \"" + EscapeBytes(primary_out_.view()) + "\"", status);
  }
  primary->assign(primary_out_.view());
  record->assign(status == kRecordWithoutData ? std::string_view() : data_.view());
  return true;
}

Row DecodeRow(const Dataset& dataset, const std::string& primary, const std::string& record) {
  Row row{primary, {}};
  std::string problem;
  if (!dataset.fields().Decode(record, &row.values, &problem)) {
    throw ToolError(kExitBadInput, dataset.files().data + ": record \"" + EscapeBytes(primary) +
                                       "\": " + problem + " (kdx dump --format raw shows it)");
  }
  return row;
}

}  // namespace kdx::tool
