/*
 * Turns a plan and its bound values into a range of normalised key text and walks the dataset's
 * records through it. Filter must run first: it builds the range, chooses the key to walk and
 * reaches the first row; Next then steps on through Advance. Rows that are read pass through Land,
 * which points the key and record views into the host strings and checks the order, and Column
 * serves SQLite from those views. A failure goes through Failed, which ends the walk and leaves
 * its status in error_.
 */
#include "sqlite/cursor.h"

#include "sqlite/key_text.h"

namespace kdx::sql {

namespace {

constexpr int16_t kSeek = 0x0000 | kRawRecord;
constexpr int16_t kNext = 0x0002 | kRawRecord;
constexpr int16_t kWhileLess = 0x0100;
constexpr int16_t kWhileLessOrEqual = 0x0400;

int SqliteStatus(int16_t status) {
  if (status == KST_BUSY) return SQLITE_BUSY;
  if (status == KST_OUT_OF_MEMORY) return SQLITE_NOMEM;
  // Any other status becomes a plain error, KST_OK included: LocateRow passes that for a record
  // that was read but cannot be split into fields, and it must still count as a failure.
  return SQLITE_ERROR;
}

// A bound's text, normalised; false for NULL, which no key meets.
bool BoundText(sqlite3_value* value, std::string* text) {
  if (sqlite3_value_type(value) == SQLITE_NULL) return false;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  *text = NormalizeKey(std::string_view(bytes == nullptr ? "" : bytes,
                                        static_cast<size_t>(sqlite3_value_bytes(value))));
  return true;
}

}  // namespace

bool KeyRange::AboveLower(std::string_view key) const {
  if (!has_lower) return true;
  const int order = CompareKeys(key, lower);
  return order > 0 || (order == 0 && lower_inclusive);
}

bool KeyRange::BelowUpper(std::string_view key) const {
  if (!has_upper) return true;
  const int order = CompareKeys(key, upper);
  return order < 0 || (order == 0 && upper_inclusive);
}

KeyRange RangeOf(const Plan& plan, sqlite3_value** values, uint32_t key_length) {
  KeyRange range;
  int at = 0;
  // The values hold only the bounds the plan has, lower first: an upper bound alone is values[0],
  // and an equality uses its one value for both sides.
  if (plan.lower != Lower::kNone) {
    range.has_lower = true;
    range.lower_inclusive = plan.lower != Lower::kGreater;
    if (!BoundText(values[at++], &range.lower)) range.nothing = true;
  }
  if (plan.lower == Lower::kEqual) {
    range.has_upper = true;
    range.upper_inclusive = true;
    range.upper = range.lower;
  } else if (plan.upper != Upper::kNone) {
    range.has_upper = true;
    range.upper_inclusive = plan.upper == Upper::kLessEqual;
    if (!BoundText(values[at], &range.upper)) range.nothing = true;
  }
  // No key is longer than the key length, so a longer bound is its first key_length bytes: a
  // key at or above it is above the bound, a key at or below it is below.
  if (range.has_lower && range.lower.size() > key_length) {
    if (plan.lower == Lower::kEqual) range.nothing = true;
    // With key_length 4, a lower bound ABCDE becomes > ABCD; further down, an upper bound ABCDE
    // becomes <= ABCD, whether it was inclusive or not.
    range.lower.resize(key_length);
    range.lower_inclusive = false;
  }
  if (range.has_upper && range.upper.size() > key_length) {
    range.upper.resize(key_length);
    range.upper_inclusive = true;
  }
  return range;
}

int Cursor::Failed(const std::string& what, int16_t status) {
  table_->Fail(what, status);
  eof_ = true;
  error_ = SqliteStatus(status);
  return error_;
}

int Cursor::Filter(const Plan& plan, sqlite3_value** values) {
  range_ = RangeOf(plan, values, table_->KeyLengthOf(plan.key_index));
  last_.clear();
  eof_ = false;
  error_ = SQLITE_OK;
  // A secondary key holds no entry for an empty value: when the range admits one, the full
  // walk finds the records and tests the field itself.
  const bool admits_empty = !range_.has_lower || range_.lower.empty();
  // For <= M on key 2, which has no lower bound, filter_field_ becomes 2 and walk_key_ 0: the walk
  // follows the primary key and Admitted tests the field.
  filter_field_ = plan.key_index != 0 && admits_empty ? plan.key_index : 0;
  walk_key_ = static_cast<int16_t>(filter_field_ != 0 ? 0 : plan.key_index);
  single_ = walk_key_ == 0 && plan.lower == Lower::kEqual;
  if (walk_key_ == 0 && range_.has_lower && range_.lower.empty()) range_.has_lower = false;
  if (walk_key_ == 0 && filter_field_ == 0 && range_.has_upper && range_.upper.empty()) {
    range_.nothing = true;  // every primary key holds at least one byte
  }
  if (range_.nothing) {
    eof_ = true;
    return SQLITE_OK;
  }
  if (filter_field_ == 0 && range_.has_upper && !upper_in_.Set(range_.upper)) {
    return Failed("no memory for the key", KST_OUT_OF_MEMORY);
  }
  if (filter_field_ != 0 || !range_.has_lower) {
    const int16_t status = KdxBOF(handle_->id(), &walk_key_);
    if (status != KST_OK) return Failed("cannot go to the first key", status);
    return Advance();
  }
  if (!key_in_.Set(range_.lower)) return Failed("no memory for the key", KST_OUT_OF_MEMORY);
  data_.Clear();
  const int16_t status =
      table_->Get(handle_, walk_key_, kSeek, &key_in_, &key_out_, &primary_, &data_);
  // Not found leaves the position at the text sought, so the next step reads the first key
  // after it.
  if (status == KST_NOT_FOUND) {
    if (plan.lower == Lower::kEqual) eof_ = true;  // no entry holds the value
    return eof_ ? SQLITE_OK : Advance();
  }
  if (!Land(status)) return error_;
  // The seek can land on an excluded bound: for > B with B present, that row is passed over and
  // the next one read.
  if (!range_.AboveLower(reached_)) return Advance();
  // The seek carries no upper bound, so it is checked here: >= M together with <= C can land on M
  // and ends at once.
  if (!range_.BelowUpper(reached_)) eof_ = true;
  return SQLITE_OK;
}

int Cursor::Next() {
  if (single_) {
    eof_ = true;
    return SQLITE_OK;
  }
  return Advance();
}

int Cursor::Advance() {
  const bool bounded = filter_field_ == 0 && range_.has_upper;
  const int16_t mode =
      kNext | (bounded ? (range_.upper_inclusive ? kWhileLessOrEqual : kWhileLess) : 0);
  for (;;) {
    data_.Clear();
    const int16_t status =
        table_->Get(handle_, walk_key_, mode, &upper_in_, &key_out_, &primary_, &data_);
    if (status == KST_NOT_FOUND) {
      eof_ = true;
      return SQLITE_OK;
    }
    if (!Land(status)) return error_;
    if (Admitted()) return SQLITE_OK;
    // Admitted also returns false when the fields cannot be found; without this test the loop
    // would read on past the failure.
    if (error_ != SQLITE_OK) return error_;
  }
}

std::string Cursor::LastKey() const {
  // On a secondary key last_ holds the value, \x01 and the primary key, so SMITH\x01A7 gives A7.
  return walk_key_ == 0 ? last_ : last_.substr(last_.find('\x01') + 1);
}

bool Cursor::Admitted() {
  // When the walked key is the one the range is on, the read's own condition stops at the upper
  // bound, so only the lower one is tested.
  if (filter_field_ == 0) return range_.AboveLower(reached_);
  if (!LocateRow()) return false;
  const FieldSpan& span = spans_[static_cast<size_t>(filter_field_) - 1];
  const std::string value = NormalizeKey(record().substr(span.offset, span.length));
  return range_.AboveLower(value) && range_.BelowUpper(value);
}

bool Cursor::Land(int16_t status) {
  if (status != KST_OK && status != kRecordWithoutData) {
    Failed(last_.empty() ? "cannot read the first record"
                         : "cannot read the record after \"" + LastKey() + "\"",
           status);
    return false;
  }
  key_ = primary_.view();
  reached_ = walk_key_ == 0 ? key_ : key_out_.view();
  record_ = status == kRecordWithoutData ? std::string_view() : data_.view();
  spans_ready_ = false;
  order_.assign(reached_);
  // Records may share a secondary value, so the primary key is added to tell them apart:
  // SMITH\x01A7 comes before SMITH\x01B2.
  if (walk_key_ != 0) order_.append(1, '\x01').append(key_);
  // An equal key fails too, so entries that lead back to an earlier one cannot keep the walk going
  // round. Filter clears last_, so the first row has nothing to be compared with.
  if (!last_.empty() && CompareKeys(last_, order_) >= 0) {
    Failed("the key of record \"" + std::string(key_) +
               "\" does not follow the one before; kdx check looks at the groups",
           KST_SEQUENCE_ERROR);
    return false;
  }
  last_.swap(order_);
  return true;
}

bool Cursor::LocateRow() {
  if (spans_ready_) return true;
  std::string problem;
  if (!LocateFields(table_->fields, record(), &spans_, &problem)) {
    Failed("record \"" + std::string(key()) + "\": " + problem, KST_OK);
    return false;
  }
  spans_ready_ = true;
  return true;
}

int Cursor::Column(sqlite3_context* context, int column) {
  if (column == 0) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since the next read replaces the strings these
    // views point into.
    sqlite3_result_text(context, key().data(), static_cast<int>(key().size()), SQLITE_TRANSIENT);
    return SQLITE_OK;
  }
  if (column == table_->raw_column()) {
    // An UPDATE that leaves the raw record alone does not need it.
    if (sqlite3_vtab_nochange(context)) return SQLITE_OK;
    // A record stored without data has a null pointer here, which SQLite turns into NULL rather
    // than an empty blob.
    sqlite3_result_blob(context, record().data(), static_cast<int>(record().size()),
                        SQLITE_TRANSIENT);
    return SQLITE_OK;
  }
  if (!LocateRow()) {
    sqlite3_result_error(context, table_->base.zErrMsg, -1);
    return SQLITE_ERROR;
  }
  const size_t field = static_cast<size_t>(column) - 1;
  ResultField(context, table_->fields[field], record(), spans_[field]);
  return SQLITE_OK;
}

}  // namespace kdx::sql
