// Storing and fetching one item of a store, and creating a format's empty store.
#include <cstring>

#include "kdx/strkit16.h"
#include "strkit/host_text.h"
#include "strkit/item_format.h"

namespace kdx::strkit {

// Finds, replaces and reads single items of a store, where a number lies as its plain bytes and a
// string as a 2-byte length and its text. Both exported calls let WalkFormat step over the items
// in front, since a string's size is known only from the store itself, and then act on the spot it
// returns. SS_STOREITEM first creates an empty store, sized by MeasureFormat, when the variable
// holds none; a text of another length makes StoreText rebuild the whole store.
ItemSpot WalkFormat(std::string_view format, std::string_view store, int32_t item) {
  ItemSpot too_short;
  too_short.outcome = ItemSpot::kShort;
  FormatReader reader(format);
  Run run;
  uint64_t counter = 0;
  size_t at = 0;
  while (reader.Next(&run) == FormatReader::Step::kRun) {
    // Every item takes at least two store bytes, so the store bounds this loop.
    for (uint64_t i = 0; i < run.items(); ++i) {
      if (at == store.size()) return {};
      ++counter;
      const size_t left = store.size() - at;
      size_t length = run.size;
      if (run.is_string()) {
        if (left < 2) return too_short;
        length = ReadWord(store.data() + at);
        // At least 2 bytes are left here, so the subtraction cannot wrap.
        if (left - 2 < length) return too_short;
      } else if (left < length) {
        return too_short;
      }
      // An item number below 1 matches nothing, so the walk then runs on until the format or the
      // store ends.
      if (counter == static_cast<uint64_t>(item) && item > 0) {
        return {ItemSpot::kFound, run, at, length};
      }
      at += run.is_string() ? 2 + length : length;
    }
  }
  return {};
}

Measured MeasureFormat(std::string_view format) {
  FormatReader reader(format);
  Run run;
  uint64_t total = 0;
  FormatReader::Step step;
  while ((step = reader.Next(&run)) == FormatReader::Step::kRun) {
    // A run of two pieces of three strings adds 6 * 2 = 12 bytes, one length word for each string.
    total = AddCapped(total, run.items() * run.empty_bytes());
  }
  // WalkFormat takes a breaking character as the end, but here it is an error, so no store is
  // created from part of a format.
  if (step == FormatReader::Step::kBreak) return {kFormatError, 0};
  if (total == 0) return {kFormatError, 0};
  if (total > kMaxString) return {kNoString, 0};
  return {kDone, static_cast<size_t>(total)};
}

namespace {

bool NamesType(const TextArg& type, char wanted) {
  const std::string_view name = type.View();
  return !name.empty() && name.front() == wanted;
}

// Puts `value` in place of the text of the string item at `spot`: over the old text when the
// lengths agree, else in a rebuilt store.
int16_t StoreText(HSTR* store, const ItemSpot& spot, const TextArg& value) {
  const std::string_view old_store = ReadText(*store);
  const size_t new_length = value.View().size();
  if (new_length == spot.length) {
    if (new_length != 0) {
      std::memmove(HostStrData(*store) + spot.offset + 2, value.View().data(), new_length);
    }
    return kDone;
  }
  // A 20-byte store whose 5-byte text gives way to 8 bytes needs 20 - 5 + 8 = 23.
  const uint64_t total = uint64_t{old_store.size()} - spot.length + new_length;
  if (total > kMaxString) return kNoString;
  const HSTR rebuilt = MakeString(total, [&](Writer& out) {
    // Creating the new string may have moved the old store, so its bytes are fetched again; the
    // offsets in the spot still hold.
    const std::string_view old_now = ReadText(*store);
    out.Put(Slice(old_now, 0, spot.offset));
    out.PutLength(new_length);
    out.Put(value.View());
    out.Put(Slice(old_now, spot.offset + 2 + spot.length));
  });
  if (rebuilt == 0) return kNoString;
  Assign(store, rebuilt);
  return kDone;
}

}  // namespace
}  // namespace kdx::strkit

using namespace kdx::strkit;

extern "C" {

int16_t SS_STOREITEM(HSTR* store, const HSTR* format_ref, const int16_t* item, const HSTR* type_ref,
                     const void* value) {
  if (!IsAssignable(store)) return kNoString;
  const TextArg format(format_ref);
  if (HostStrLen(*store) == 0) {
    const Measured empty = MeasureFormat(format.View());
    if (empty.code != kDone) return empty.code;
    const HSTR created = HostStrAlloc(nullptr, static_cast<uint32_t>(empty.length));
    if (created == 0) return kNoString;
    // Assigned before the item is looked up, so the new store stays even when the item lies beyond
    // the format or the type is wrong.
    Assign(store, created);
  }
  const ItemSpot spot = WalkFormat(format.View(), ReadText(*store), ReadNumber(item));
  if (spot.outcome == ItemSpot::kShort) return kNoString;
  if (spot.outcome == ItemSpot::kBeyond) return kDone;
  if (spot.run.is_string()) {
    // A null value stores the empty text, whereas for a number it is an error. The type argument
    // is not looked at for strings.
    const HSTR value_ref = value != nullptr ? LoadRef(value) : 0;
    return StoreText(store, spot, TextArg(&value_ref));
  }
  if (!NamesType(TextArg(type_ref), spot.run.type)) return kWrongType;
  if (value == nullptr) return kNoString;
  std::memmove(HostStrData(*store) + spot.offset, value, spot.length);
  return kDone;
}

int16_t SS_FETCHITEM(const HSTR* store_ref, const HSTR* format_ref, const int16_t* item,
                     const HSTR* type_ref, void* value) {
  const TextArg store(store_ref);
  const std::string_view bytes = store.View();
  if (bytes.empty()) return kNoString;
  const ItemSpot spot = WalkFormat(TextArg(format_ref).View(), bytes, ReadNumber(item));
  if (spot.outcome == ItemSpot::kShort) return kNoString;
  if (spot.outcome == ItemSpot::kBeyond) return kDone;
  if (spot.run.is_string()) {
    if (!IsAssignable(value)) return kNoString;
    const HSTR text = CopyRange(store, spot.offset + 2, spot.length);
    // An empty text also yields 0, so 0 means a failed creation only when the item has a length.
    if (text == 0 && spot.length != 0) return kNoString;
    Assign(value, text);
    return kDone;
  }
  if (!NamesType(TextArg(type_ref), spot.run.type)) return kWrongType;
  if (value == nullptr) return kNoString;
  std::memmove(value, bytes.data() + spot.offset, spot.length);
  return kDone;
}

}  // extern "C"
