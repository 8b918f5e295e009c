/*
 * Walks a dataset in the order of one key and proves the order as it goes. The constructor moves
 * the engine to the first key; each Next fetches a record, compares its order key with last_ and
 * hands out the primary key and raw bytes, which DecodeRow can split into field values.
 */
#include "tools/kdx/record_cursor.h"

#include <algorithm>

#include "tools/kdx/tool_error.h"

namespace kdx::tool {

namespace {
constexpr int16_t kNextRaw = 0x0002 | kRawRecord;
constexpr int16_t kRecordWithoutData = 765;

// The index key the engine orders by: a secondary value, byte 0x01, the primary key; letters
// folded as the engine compares them.
std::string OrderKey(int16_t key_index, std::string_view key, std::string_view primary) {
  std::string order(key);
  if (key_index != 0) order.append(1, '\x01').append(primary);
  // Only ASCII letters are folded: secondary value "Smith" with primary key "K7" gives "smith",
  // byte 0x01, "k7".
  for (char& c : order) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return order;
}

bool Before(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Bytes above 0x7F must sort after the letters; where char is signed, a plain comparison would
    // put them first.
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}
}  // namespace

RecordCursor::RecordCursor(Dataset& dataset, int key_index)
    : dataset_(dataset), key_index_(static_cast<int16_t>(key_index)) {
  // Checked before the engine is asked to position on the index.
  dataset.CheckKeyIndex(key_index);
  const int16_t status = KdxBOF(dataset.handle(), &key_index_);
  if (status != KST_OK) FailStatus(dataset.files().data, "cannot go to the first key", status);
}

bool RecordCursor::Next(std::string* primary, std::string* record) {
  data_.Clear();
  const int16_t status = KdxGet(dataset_.handle(), &key_index_, &kNextRaw, key_in_.variable(),
                                key_out_.variable(), primary_out_.variable(), data_.variable());
  if (status == KST_NOT_FOUND) return false;
  // A record without data is still a record: it is returned below with its key and empty bytes.
  if (status != KST_OK && status != kRecordWithoutData) {
    FailStatus(dataset_.files().data,
               "cannot read the record after \"" + EscapeBytes(primary_out_.view()) + "\"", status);
  }
  std::string order = OrderKey(key_index_, key_out_.view(), primary_out_.view());
  // The order must strictly rise, so a repeated key fails as well. This keeps a damaged index that
  // leads back to earlier groups from making the walk endless. The first record has nothing to be
  // compared with.
  if (!last_.empty() && !Before(last_, order)) {
    throw ToolError(kExitEngine, dataset_.files().data + ": the key of record \"" +
                                     EscapeBytes(primary_out_.view()) +
                                     "\" does not follow the one before; kdx check looks "
                                     "at the groups");
  }
  last_ = std::move(order);
  primary->assign(primary_out_.view());
  record->assign(status == kRecordWithoutData ? std::string_view() : data_.view());
  return true;
}

Row DecodeRow(const Dataset& dataset, const std::string& primary, const std::string& record) {
  Row row{primary, {}};
  std::string problem;
  // An empty record passes and leaves its fields empty; one cut inside a field, or too long, stops
  // with the record's key in the message.
  if (!dataset.fields().Decode(record, &row.values, &problem)) {
    throw ToolError(kExitBadInput, dataset.files().data + ": record \"" + EscapeBytes(primary) +
                                       "\": " + problem + " (kdx dump --format raw shows it)");
  }
  return row;
}

}  // namespace kdx::tool
