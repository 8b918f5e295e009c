/*
 * Checks an open dataset from two sides and collects the disagreements as faults. It first parses
 * the map, data and first-key files itself, borrowing engine helpers to decode, compare and
 * extract keys, and joins the entries into records and key lists. It then asks the engine for the
 * same records by seeking and by walking each key both ways, with those lists as the expected
 * answers, so the parsing has to come first. Files whose basic layout is broken end the check
 * early; other faults are recorded and the check goes on.
 */
#include "tests/support/dataset_checker.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/base/little_endian.h"
#include "engine/dataset/datasets.h"
#include "engine/files/header.h"
#include "engine/keys/read_record.h"
#include "engine/keys/secondary_keys.h"
#include "engine/keys/slot_steps.h"
#include "engine/storage/keys.h"
#include "kdx/hostrt.h"
#include "tests/support/temp_dir.h"

namespace kdx::test {

namespace {

// The first byte of every index key is a tag. This value marks a record's own key, and any other
// tag is treated as a secondary entry.
constexpr uint8_t kPrimary = 0xFE;

struct Entry {
  std::string key;  // the index key
  // A record in one entry has piece -1. A longer one counts up and negates its last piece, for
  // example 1, 2, -3.
  int16_t piece;
  std::string data;
};

// What the files hold, read without the engine.
struct Files {
  Header header;
  std::vector<Entry> entries;  // in map order
};

class Checker {
 public:
  explicit Checker(DatasetCheck* out) : out_(out) {}

  void Add(Finding kind, std::string key, std::string what, int16_t status = 0) {
    out_->faults.push_back({kind, std::move(key), std::move(what), status});
  }

  bool ReadFiles(const DatasetContext& c, Files* files);
  void CheckEntries(const Files& files);
  void CheckSecondaries(DatasetContext& c);
  void CheckSeeks(HostHandle handle);
  // Key index and tag of every key slot.
  void CheckWalks(HostHandle handle, const std::vector<std::pair<int16_t, uint8_t>>& keys);

 private:
  bool CheckMap(const Header& h, const std::string& map, std::vector<uint32_t>* physical);
  void CheckGroup(uint16_t size, const uint8_t* image, uint32_t position, Files* files);
  void CheckFirstKey(const Header& h, const std::string& first_keys, uint32_t physical,
                     const uint8_t* image);
  void Walk(HostHandle handle, int16_t index, uint8_t tag, bool forward);

  DatasetCheck* out_;
  // One key per record however many pieces it has, so the list can serve both as the record count
  // and as the expected order of a walk.
  std::vector<std::string> record_keys_;     // primary key texts, in file order
  std::vector<std::string> secondary_keys_;  // secondary index keys, in file order
};

std::string Printable(std::string_view bytes) {
  std::string text;
  for (const char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (b >= 0x20 && b < 0x7F) {
      text.push_back(ch);
    } else {
      // Room for the backslash, the x, two digits and the closing zero.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      text += hex;
    }
  }
  return text;
}

// The primary key text a key concerns: a record's key, or the record a secondary entry names.
std::string OwnerOf(std::string_view index_key) {
  if (index_key.empty()) return {};
  if (static_cast<uint8_t>(index_key[0]) == kPrimary) return std::string(index_key.substr(1));
  // A secondary index key is tag, value, separator, primary key, split at the first separator.
  // Without a separator no owner can be named, and the result is empty.
  const size_t separator = index_key.find(kKeySeparator);
  return separator == std::string_view::npos ? std::string()
                                             : std::string(index_key.substr(separator + 1));
}

// The first `in_use` map entries must name each group from 1 to `in_use` exactly once, in any
// order: 2, 1, 3 passes for three groups and 2, 2, 3 does not. On success `physical` gives the
// group number for each map position. False means that the groups cannot be visited reliably.
bool Checker::CheckMap(const Header& h, const std::string& map, std::vector<uint32_t>* physical) {
  const uint32_t in_use = h.groups_in_use;
  const uint32_t total = in_use + h.spare_groups;
  if (in_use == 0) {
    Add(Finding::kFiles, "", "no group in use");
    return false;
  }
  // Must precede the loop, which reads 4 bytes for every entry including the spares. The 4ull
  // keeps the product from wrapping in 32 bits.
  if (map.size() < h.map_offset + 4ull * total) {
    Add(Finding::kFiles, "",
        "map file holds " + std::to_string(map.size()) + " bytes, the header needs " +
            std::to_string(h.map_offset + 4ull * total));
    return false;
  }
  // Group numbers start at 1, so slot 0 stays unused.
  std::vector<bool> named(in_use + 1, false);
  for (uint32_t m = 0; m < total; ++m) {
    const uint32_t entry =
        le::Get32(reinterpret_cast<const uint8_t*>(map.data()) + h.map_offset + 4 * m);
    if (m >= in_use) {
      // A fault, but no reason to stop: spare entries are not used to find any group.
      if (entry != 0) Add(Finding::kFiles, "", "spare map entry " + std::to_string(m + 1) + " set");
      continue;
    }
    if (entry == 0 || entry > in_use || named[entry]) {
      Add(Finding::kFiles, "",
          "map position " + std::to_string(m + 1) + " names group " + std::to_string(entry));
      return false;
    }
    named[entry] = true;
    physical->push_back(entry);
  }
  return true;
}

// A group begins with 4 bytes of head, with the used length at offset 2. Each entry has a length
// word, a piece word, a key length byte, the key and the data, and a zero length ends the list.
// Entries found before a fault stay in `files`.
void Checker::CheckGroup(uint16_t size, const uint8_t* image, uint32_t position, Files* files) {
  const std::string where = "group at map position " + std::to_string(position);
  // Lets two of the longest entries fit beside the 4-byte head and 6 bytes at the end: for a size
  // of 1024 the limit is 507, and 2 x 507 + 10 = 1024.
  const uint32_t longest = (size - 10u) / 2;
  uint32_t at = 4;
  for (;;) {
    if (at + 2 > size) {
      Add(Finding::kGroup, "", where + ": no end mark");
      return;
    }
    const uint16_t length = le::Get16(image + at);
    if (length == 0) break;
    // Six is the 5-byte entry head plus one key byte. These bounds keep the reads below inside the
    // group and make sure that `at` moves forward.
    if (length < 6 || length > longest || at + length > size) {
      Add(Finding::kGroup, "", where + ": entry length " + std::to_string(length));
      return;
    }
    const uint8_t key_length = image[at + 4];
    if (key_length == 0 || 5u + key_length > length) {
      Add(Finding::kGroup, "", where + ": key length " + std::to_string(key_length));
      return;
    }
    const char* bytes = reinterpret_cast<const char*>(image + at);
    files->entries.push_back({std::string(bytes + 5, key_length),
                              static_cast<int16_t>(le::Get16(image + at + 2)),
                              std::string(bytes + 5 + key_length, length - 5u - key_length)});
    at += length;
  }
  // The used length counts the head, the entries and 6 bytes at the end, so an empty group gives
  // 10 and one with 20 bytes of entries gives 30.
  if (le::Get16(image + 2) != at + 6) {
    Add(Finding::kGroup, "", where + ": used length " + std::to_string(le::Get16(image + 2)));
  }
}

// A record that differs from its group's first entry misroutes the searches for the keys between
// the two; the finding names the one of them a search could then miss (the smaller), and the
// seeks below show whether any record was missed.
void Checker::CheckFirstKey(const Header& h, const std::string& first_keys, uint32_t physical,
                            const uint8_t* image) {
  const size_t size = h.key_size;
  std::string expected(size, '\0');
  std::string first;  // the group's first index key, cut as its record holds it
  // An empty group is expected to have a record of zeros only. The size test also keeps `size - 3`
  // below from wrapping.
  if (le::Get16(image + 4) != 0 && size >= 3) {
    expected[0] = static_cast<char>(image[6]);
    expected[1] = static_cast<char>(image[7]);
    // Two bytes hold the piece number and the last one stays zero, so with a key size of 20 at
    // most 17 bytes of the key are compared.
    first.assign(reinterpret_cast<const char*>(image + 9), std::min<size_t>(image[8], size - 3));
    std::memcpy(&expected[2], first.data(), first.size());
  }
  // First-key records are filed by physical group number, not by map position.
  const std::string_view record(first_keys.data() + (physical - 1) * size, size);
  if (record == expected) return;
  const std::string held(record.substr(2, strnlen(record.data() + 2, size - 2)));
  // If one of the two texts is empty, the other is named; otherwise the smaller in key order is.
  const std::string& missed =
      held.empty() || (!first.empty() && CompareKeys(first, held) < 0) ? first : held;
  Add(Finding::kFirstKey, OwnerOf(missed),
      "first-key record of group " + std::to_string(physical) + " holds " + Printable(held));
}

bool Checker::ReadFiles(const DatasetContext& c, Files* files) {
  const std::string map = ReadWholeFile(c.map_name);
  if (map.size() < kHeaderSize) {
    Add(Finding::kFiles, "", "map file shorter than the header");
    return false;
  }
  HeaderBytes bytes;
  std::memcpy(bytes.data(), map.data(), kHeaderSize);
  const Header& h = files->header = DecodeHeader(bytes);
  // Comes before any group is read, because the layout arithmetic in CheckGroup relies on a
  // sensible size.
  if (h.group_size < 1024 || h.group_size > 32768) {
    Add(Finding::kFiles, "", "group size " + std::to_string(h.group_size));
    return false;
  }
  std::vector<uint32_t> physical;
  if (!CheckMap(h, map, &physical)) return false;
  const std::string data = ReadWholeFile(c.data_name);
  // Spare groups count for the first-key file but not for the data file, which need only reach the
  // groups in use.
  const uint64_t total = uint64_t{h.groups_in_use} + h.spare_groups;
  if (data.size() < h.groups_in_use * uint64_t{h.group_size}) {
    Add(Finding::kFiles, "", "data file holds " + std::to_string(data.size()) + " bytes");
    return false;
  }
  std::string first_keys;
  if (!c.first_key_name.empty()) {
    first_keys = ReadWholeFile(c.first_key_name);
    if (first_keys.size() < total * h.key_size) {
      Add(Finding::kFirstKey, "", "first-key file holds " + std::to_string(first_keys.size()));
      // An empty string switches off the per-group comparison, so a short first-key file costs one
      // fault and the data is still checked.
      first_keys.clear();
    }
  }
  // Groups are visited in map order, which is key order, so the entries land in `files` in the
  // sequence that CheckEntries expects.
  for (uint32_t m = 0; m < physical.size(); ++m) {
    const auto* image =
        reinterpret_cast<const uint8_t*>(data.data()) + (physical[m] - 1) * size_t{h.group_size};
    CheckGroup(h.group_size, image, m + 1, files);
    if (!first_keys.empty()) CheckFirstKey(h, first_keys, physical[m], image);
  }
  return true;
}

// Order, chains and counts; fills the records and the key lists the engine's answers are held to.
void Checker::CheckEntries(const Files& files) {
  // A single pass with one open chain at most. `expected_piece` is nonzero while a record's later
  // pieces are still due.
  const std::vector<Entry>& entries = files.entries;
  std::string chain_key;  // the record whose pieces are being joined
  std::string joined;
  int16_t expected_piece = 0;  // the next piece of that record; 0 none
  auto end_chain = [&](const std::string& owner) {
    Add(Finding::kChain, owner, "piece " + std::to_string(expected_piece) + " missing");
    expected_piece = 0;
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const std::string owner = OwnerOf(e.key);
    if (i > 0) {
      const int order = CompareKeys(entries[i - 1].key, e.key);
      // Equal neighbouring keys are allowed only for the pieces of one record; any other repeat
      // counts as a fault of order.
      const bool continues = expected_piece != 0 && order == 0 &&
                             (e.piece == expected_piece || e.piece == -expected_piece);
      if (order > 0 || (order == 0 && !continues)) {
        Add(Finding::kOrder, owner,
            "entry " + Printable(e.key) + " after " + Printable(entries[i - 1].key));
      }
    }
    const auto tag = static_cast<uint8_t>(e.key[0]);
    if (tag != kPrimary) {
      // A secondary entry cannot lie inside a chain, so an open one is reported as incomplete.
      if (expected_piece != 0) end_chain(OwnerOf(chain_key));
      if (tag <= kSecondaryTagBase || e.piece != -1 || !e.data.empty() ||
          e.key.find(kKeySeparator) == std::string::npos) {
        Add(Finding::kSecondary, owner, "malformed secondary entry " + Printable(e.key));
      }
      // Malformed entries are listed too, since the header's entry count is compared with all the
      // keys present.
      secondary_keys_.push_back(e.key);
      continue;
    }
    if (expected_piece != 0) {
      if (e.key == chain_key && (e.piece == expected_piece || e.piece == -expected_piece)) {
        joined += e.data;
        if (e.piece < 0) {
          // Only complete records get here. One with a broken chain remains in `record_keys_`, so
          // walks still expect its key, while seeks do not ask for its data.
          out_->records[owner] = joined;
          expected_piece = 0;
        } else {
          ++expected_piece;
        }
        continue;
      }
      // The entry that broke the chain is not skipped: it goes on to the test below and may start
      // a record of its own.
      end_chain(OwnerOf(chain_key));
    }
    if (e.piece != -1 && e.piece != 1) {
      Add(Finding::kChain, owner, "piece " + std::to_string(e.piece) + " without its record");
      continue;
    }
    record_keys_.push_back(owner);
    if (e.piece == -1) {
      out_->records[owner] = e.data;
    } else {
      chain_key = e.key;
      joined = e.data;
      expected_piece = 2;
    }
  }
  if (expected_piece != 0) end_chain(OwnerOf(chain_key));

  const Header& h = files.header;
  // Counts keys, not entries: a record in three pieces with one secondary entry adds 2.
  const size_t keys = record_keys_.size() + secondary_keys_.size();
  if (h.entry_count != keys) {
    Add(Finding::kCount, "",
        "entry count " + std::to_string(h.entry_count) + ", keys " + std::to_string(keys));
  }
  if (h.record_count != record_keys_.size()) {
    Add(Finding::kCount, "",
        "record count " + std::to_string(h.record_count) + ", records " +
            std::to_string(record_keys_.size()));
  }
}

// Every secondary entry carries its record's value, and every keyed value has its entry. The
// 16-bit build keeps an entry whose value changed only in letter case, so values compare folded.
void Checker::CheckSecondaries(DatasetContext& c) {
  // Slot 0 is the primary key, so fewer than two slots means that no secondary entry should exist
  // at all.
  std::vector<KeySlot>& slots = c.fields.slots;
  if (slots.size() < 2) {
    for (const std::string& key : secondary_keys_) {
      Add(Finding::kSecondary, OwnerOf(key), "secondary entry without a keyed field");
    }
    return;
  }
  auto folded = [](std::string_view key) {
    std::string f(key);
    for (char& ch : f) ch = static_cast<char>(FoldCase(static_cast<uint8_t>(ch)));
    return f;
  };
  std::map<std::string, std::string> wanted;  // folded index key -> record
  for (const auto& [primary, record] : out_->records) {
    if (record.empty()) continue;  // a record without data has no field values
    // Extraction fills values into the shared slots, so they are emptied first; otherwise a value
    // of the previous record could pass for this one's.
    ClearSlotValues(c);
    if (!ExtractKeyValues(c, record, KeySide::kOld).ok()) {
      Add(Finding::kSecondary, primary, "record does not follow the descriptor");
      continue;
    }
    for (size_t i = 1; i < slots.size(); ++i) {
      const std::string_view value = SlotText(slots[i].old_key);
      // An empty value is not indexed, so no entry is wanted for it.
      if (value.empty()) continue;
      // Rebuilds the key as the files hold it: the slot's tag, the value, the separator and the
      // primary key.
      std::string key(1, static_cast<char>(slots[i].cursor_key[0]));
      key.append(value).push_back(kKeySeparator);
      key.append(primary);
      wanted[folded(key)] = primary;
    }
  }
  // The slots belong to the live context, so no value of the last record is left in them for the
  // engine calls that follow.
  ClearSlotValues(c);
  for (const std::string& key : secondary_keys_) {
    // Erasing on a match means that a second entry for the same key finds nothing and is reported.
    // What remains in `wanted` afterwards are values without an entry.
    if (wanted.erase(folded(key)) == 0) {
      Add(Finding::kSecondary, OwnerOf(key), "entry " + Printable(key) + " without its value");
    }
  }
  for (const auto& [key, primary] : wanted) {
    Add(Finding::kSecondary, primary, "value without its entry " + Printable(key));
  }
}

// A host string that frees itself.
class Text {
 public:
  Text() = default;
  explicit Text(std::string_view text)
      : value_(HostStrAlloc(text.data(), static_cast<uint32_t>(text.size()))) {}
  ~Text() { HostStrFree(value_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  // Gives the engine a place to put its result; the destructor frees whatever reference is there
  // at the end.
  HSTR* ptr() { return &value_; }
  [[nodiscard]] std::string text() const {
    return HostStrIsValid(value_) ? std::string(HostStrData(value_), HostStrLen(value_))
                                  : std::string();
  }

 private:
  HSTR value_ = 0;
};

void Checker::CheckSeeks(HostHandle handle) {
  constexpr int16_t kSeekRaw = 0x4001;
  constexpr int16_t kPrimaryIndex = 0;
  for (const auto& [primary, record] : out_->records) {
    Text key(primary), key_out, primary_out, data;
    const int16_t status = api::Get(&handle, &kPrimaryIndex, &kSeekRaw, key.ptr(), key_out.ptr(),
                                    primary_out.ptr(), data.ptr());
    // The length is tested first. A record over kMaxRecordRead must be refused as too long, one
    // without data must give 765, and any other must succeed with exactly the bytes joined from
    // the files.
    const int16_t expected = record.size() > kMaxRecordRead ? kRecordTooLong
                             : record.empty()               ? 765
                                                            : KST_OK;
    if (status != expected) {
      Add(Finding::kSeek, primary, "seek gives " + std::to_string(status), status);
    } else if (status == KST_OK && data.text() != record) {
      Add(Finding::kSeek, primary, "seek reads another record", status);
    }
  }
}

// Steps one key from its end to the other: exactly the keys the files hold, then the end.
void Checker::Walk(HostHandle handle, int16_t index, uint8_t tag, bool forward) {
  std::vector<std::pair<std::string, std::string>> expected;  // key text, primary key text
  if (tag == kPrimary) {
    for (const std::string& key : record_keys_) expected.emplace_back(key, key);
  } else {
    for (const std::string& key : secondary_keys_) {
      if (static_cast<uint8_t>(key[0]) != tag) continue;
      const size_t separator = key.find(kKeySeparator);
      // Such entries are already reported as malformed and have no value or primary key to
      // compare.
      if (separator == std::string::npos) continue;
      expected.emplace_back(key.substr(1, separator - 1), key.substr(separator + 1));
    }
  }
  if (!forward) std::reverse(expected.begin(), expected.end());
  const std::string way = std::string(forward ? "forward" : "backward") + " walk of key " +
                          std::to_string(index) + ": ";
  const int16_t mode = forward ? 0x2002 : 0x2004;
  // Steps are relative to the cursor, so it is first placed before the first key or after the
  // last.
  if ((forward ? api::Bof(&handle, &index) : api::Eof(&handle, &index)) != KST_OK) {
    Add(Finding::kWalk, "", way + "cannot start");
    return;
  }
  // Takes one step more than there are keys, and that step must give KST_NOT_FOUND. With no keys
  // at all, the very first step must.
  for (size_t i = 0; i <= expected.size(); ++i) {
    Text in, key_out, primary_out;
    const int16_t status =
        api::Get(&handle, &index, &mode, in.ptr(), key_out.ptr(), primary_out.ptr(), nullptr);
    if (i == expected.size()) {
      if (status != KST_NOT_FOUND) {
        Add(Finding::kWalk, status == KST_OK ? primary_out.text() : "",
            way + "goes on after the last key with " + std::to_string(status));
      }
      return;
    }
    if (status != KST_OK) {
      Add(Finding::kWalk, expected[i].second, way + "ends with " + std::to_string(status));
      return;
    }
    if (key_out.text() != expected[i].first || primary_out.text() != expected[i].second) {
      Add(Finding::kWalk, primary_out.text(),
          way + "returns " + Printable(key_out.text()) + " for " + Printable(expected[i].first));
      // Stops at the first difference, because one skipped or extra key would shift every later
      // comparison and hide the cause in repeats.
      return;
    }
  }
}

void Checker::CheckWalks(HostHandle handle, const std::vector<std::pair<int16_t, uint8_t>>& keys) {
  for (const auto& [index, tag] : keys) {
    Walk(handle, index, tag, true);
    Walk(handle, index, tag, false);
  }
}

}  // namespace

bool DatasetCheck::SoundExceptFor(const std::set<std::string>& keys) const {
  return std::all_of(faults.begin(), faults.end(), [&](const Fault& f) {
    // Count faults are always let through. Any other needs a listed key, so a fault that names no
    // key, such as a broken group, makes the answer false.
    return f.kind == Finding::kCount || (!f.key.empty() && keys.count(f.key) != 0);
  });
}

std::string DatasetCheck::Report() const {
  // Indexed by the numeric value of Finding, so the names must stay in the order of its
  // enumerators.
  static constexpr const char* kNames[] = {"files",     "group",     "order", "chain", "count",
                                           "first key", "secondary", "seek",  "walk"};
  std::string report;
  for (const Fault& f : faults) {
    report += std::string(kNames[static_cast<size_t>(f.kind)]) + ": ";
    if (!f.key.empty()) report += "[" + Printable(f.key) + "] ";
    report += f.what + "\n";
  }
  return report;
}

DatasetCheck CheckDataset(HostHandle handle) {
  DatasetCheck result;
  Checker checker(&result);
  Files files;
  // Filled while the context is pinned and used after the scope has closed, so the walks need
  // nothing from the slots themselves.
  std::vector<std::pair<int16_t, uint8_t>> keys;
  {
    // The calls below pin the context themselves.
    DatasetRef ref(&handle);
    if (!ref) {
      checker.Add(Finding::kFiles, "", "the handle is not open");
      return result;
    }
    DatasetContext& c = *ref.get();
    // Without a readable set of files there is nothing to hold the engine to, so the seeks and
    // walks are skipped.
    if (!checker.ReadFiles(c, &files)) return result;
    checker.CheckEntries(files);
    checker.CheckSecondaries(c);
    for (const KeySlot& slot : c.fields.slots) {
      keys.emplace_back(static_cast<int16_t>(slot.field_number), slot.cursor_key[0]);
    }
  }
  checker.CheckSeeks(handle);
  checker.CheckWalks(handle, keys);
  return result;
}

}  // namespace kdx::test
