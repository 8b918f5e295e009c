// The binding's calls: each turns its texts and buffers into the engine's host strings, makes
// the engine call and turns the results back. The exports are reached by ordinal alone.
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "addrdemo/binding/attachments.h"
#include "addrdemo/binding/buffer_layout.h"
#include "addrdemo/binding/host_text.h"
#include "engine/api/api.h"
#include "engine/api/shield.h"
#include "kdx/kdxeng16.h"
#include "kdx/kdxengc.h"

namespace kdx::engc {
namespace {

// The mask covers the bits of a get's mode that choose which data comes back; the two constants
// below are values inside it.
constexpr uint16_t kDataField = 0x7000;
constexpr uint16_t kKeysOnly = 0x2000;
constexpr uint16_t kRawRecord = 0x4000;

// What the binding keeps beside the engine: each open dataset's buffer layout, read from its
// descriptor at open, and the strings gets attached to buffers.
struct BindingState {
  std::unordered_map<int16_t, BufferLayout> layouts;
  Attachments attachments;
};

// Built on first use and then shared, so a layout stored by Open is there for Get and Put.
BindingState& State() {
  static BindingState state;
  return state;
}

// Null for a handle that Open did not record. The pointer leads into the map and holds until Close
// erases the entry.
const BufferLayout* LayoutOf(int16_t handle) {
  const auto found = State().layouts.find(handle);
  return found == State().layouts.end() ? nullptr : &found->second;
}

// An output host string variable for one call; a null buffer stays a missing argument.
class HostOutput {
 public:
  explicit HostOutput(const void* buffer) : present_(buffer != nullptr) {}
  HostOutput(const HostOutput&) = delete;
  HostOutput& operator=(const HostOutput&) = delete;
  // The engine's result is freed on each way out of a call, so callers must copy what they want to
  // keep.
  ~HostOutput() { HostStrFree(string_); }

  HSTR* arg() { return present_ ? &string_ : nullptr; }
  [[nodiscard]] HSTR string() const { return string_; }
  // The view borrows the string and must not outlive this object. A missing string becomes an
  // empty text.
  [[nodiscard]] std::string_view bytes() const {
    return {HostStrData(string_) ? HostStrData(string_) : "", HostStrLen(string_)};
  }

 private:
  bool present_;
  HSTR string_ = 0;
};

// A negative length has to be refused before the cast, which would turn it into a huge size that
// passes the comparison.
bool BufferFits(const BufferLayout& layout, const void* record, int16_t record_length) {
  return record != nullptr && record_length >= 0 &&
         static_cast<size_t>(record_length) >= layout.buffer_size();
}

Status ReadLayout(int16_t handle, BufferLayout* layout) {
  KdxInfoRecord16 info{};
  Status s(api::Info(&handle, &info));
  // The descriptor is copied out before the status is tested, so its host string can be freed at
  // one point for success and failure alike.
  const std::string descriptor(HostStrData(info.descriptor) ? HostStrData(info.descriptor) : "",
                               HostStrLen(info.descriptor));
  HostStrFree(info.descriptor);
  if (!s.ok()) return s;
  return BufferLayout::FromDescriptor(descriptor, layout);
}

int16_t Create(const char* name, int16_t key_length, int16_t group_size, int16_t initial_groups,
               int16_t fifth_value, int16_t /*reserved*/, const char* descriptor) {
  return Shield([&] {
    HostText name_text(name);
    HostText descriptor_text(descriptor);
    if (!name_text.made() || !descriptor_text.made()) return Status(KST_OUT_OF_MEMORY);
    return Status(api::Create(name_text.arg(), &key_length, &group_size, &initial_groups,
                              &fifth_value, descriptor_text.arg()));
  });
}

int16_t Open(const char* name, int16_t key_cache, int16_t open_mode, int16_t* handle) {
  return Shield([&] {
    HostText name_text(name);
    if (!name_text.made()) return Status(KST_OUT_OF_MEMORY);
    Status s(api::Open(name_text.arg(), &key_cache, &open_mode, handle));
    if (!s.ok()) return s;
    BufferLayout layout;
    s = ReadLayout(*handle, &layout);
    // Records cannot be converted without a layout, so a dataset whose descriptor cannot be read
    // or laid out is closed again, and the caller gets that status with handle 0.
    if (!s.ok()) {
      (void)api::Close(handle);
      *handle = 0;
      return s;
    }
    // Assigning rather than only inserting matters if the engine hands out a number that still has
    // an older layout: the new dataset's field sizes must win.
    State().layouts.insert_or_assign(*handle, std::move(layout));
    return kOk;
  });
}

int16_t Close(int16_t handle) {
  return Shield([&] {
    const Status s(api::Close(&handle));
    // The engine's register decides, not the close status: a dataset that is still registered
    // after a failed close keeps its layout and stays usable.
    if (api::IsDatasetRegistered(&handle) == 0) State().layouts.erase(handle);
    return s;
  });
}

// Checks the mode, handle and buffer before calling the engine, then converts the raw record into
// the caller's layout. A keys-only get skips the buffer check and the conversion, so its record
// may be null.
int16_t Get(int16_t handle, int16_t key_index, int16_t mode, const char* search_key,
            char* found_key, char* primary_key, void* record, int16_t record_length) {
  return Shield([&] {
    auto engine_mode = static_cast<uint16_t>(mode);
    const uint16_t data = engine_mode & kDataField;
    const bool wants_record = data != kKeysOnly;
    if (wants_record) {
      if (data != 0 && data != 0x1000 && data != kRawRecord && data != (kRawRecord | kKeysOnly)) {
        return Status(KST_BAD_PARAMETER_VALUE);
      }
      // Every accepted form of record request reaches the engine as a raw one, because ToBuffer
      // reads raw record bytes. The low bits keep the step: 0x6004 becomes 0x4004.
      engine_mode = static_cast<uint16_t>((engine_mode & ~kDataField) | kRawRecord);
    }
    const BufferLayout* layout = LayoutOf(handle);
    if (layout == nullptr) return Status(KST_BAD_DATASET_NUMBER);
    if (wants_record && !BufferFits(*layout, record, record_length)) {
      return Status(KST_BAD_PARAMETER_VALUE);
    }
    HostText key_in(search_key);
    if (!key_in.made()) return Status(KST_OUT_OF_MEMORY);
    HostOutput key_out(found_key);
    HostOutput primary_out(primary_key);
    HostOutput bytes(record);
    const auto engine_mode16 = static_cast<int16_t>(engine_mode);
    Status s(api::Get(&handle, &key_index, &engine_mode16, key_in.arg(), key_out.arg(),
                      primary_out.arg(), wants_record ? bytes.arg() : nullptr));
    // A failed condition still reports the key it reached.
    if (key_out.string() != 0) CopyOut(key_out.string(), found_key, KDXENGC_KEY_BUFFER);
    if (!s.ok()) return s;
    if (wants_record) {
      std::vector<HSTR> attached;
      s = layout->ToBuffer(bytes.bytes(), static_cast<uint8_t*>(record), &attached);
      // A record that does not fit the layout leaves the buffer and primary_key as they were,
      // though found_key may already be filled.
      if (!s.ok()) return s;
      // The caller's buffer now refers to these strings, so they have to live until ReleaseRecord
      // is called with the same address. Further gets into that buffer add to the list.
      State().attachments.Attach(record, &attached);
    }
    CopyOut(primary_out.string(), primary_key, KDXENGC_KEY_BUFFER);
    return kOk;
  });
}

// The record is converted first, so a bad string reference in the buffer is refused before the
// engine is called.
int16_t Put(int16_t handle, const char* primary_key, const void* record, int16_t record_length,
            int16_t mode) {
  return Shield([&] {
    const BufferLayout* layout = LayoutOf(handle);
    if (layout == nullptr) return Status(KST_BAD_DATASET_NUMBER);
    if (!BufferFits(*layout, record, record_length)) return Status(KST_BAD_PARAMETER_VALUE);
    std::string bytes;
    Status s = layout->ToRecord(static_cast<const uint8_t*>(record), &bytes);
    if (!s.ok()) return s;
    HostText key(primary_key);
    // BufferFits has already ruled out a null record, so arg() below gives a real address to store
    // through.
    HostOutput data(record);
    *data.arg() = HostStrAlloc(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (!key.made() || data.string() == 0) return Status(KST_OUT_OF_MEMORY);
    // The bytes are already in the engine's record form, so the raw flag is added to whichever
    // mode the caller chose: 0x0001 and 0x4001 both arrive as 0x4001.
    const auto raw_mode = static_cast<int16_t>(static_cast<uint16_t>(mode) | kRawRecord);
    return Status(api::Put(&handle, key.arg(), data.arg(), &raw_mode));
  });
}

int16_t Delete(int16_t handle, const char* primary_key) {
  return Shield([&] {
    HostText key(primary_key);
    if (!key.made()) return Status(KST_OUT_OF_MEMORY);
    return Status(api::Delete(&handle, key.arg()));
  });
}

int16_t Bof(int16_t handle, int16_t key_index) {
  return Shield([&] { return Status(api::Bof(&handle, &key_index)); });
}

int16_t Eof(int16_t handle, int16_t key_index) {
  return Shield([&] { return Status(api::Eof(&handle, &key_index)); });
}

int16_t ReturnCode(int16_t status, char* text) {
  return Shield([&] {
    if (text == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
    const HSTR name = api::ReturnCode(&status);
    if (name == 0) return Status(KST_OUT_OF_MEMORY);
    // The text is cut to fit KDXENGC_STATUS_TEXT bytes with its zero, so the caller's buffer must
    // have that size.
    CopyOut(name, text, KDXENGC_STATUS_TEXT);
    HostStrFree(name);
    return kOk;
  });
}

int16_t ReleaseRecord(void* record) {
  return Shield([&] {
    if (record == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
    // Releasing a buffer with nothing attached succeeds too, so callers may release after a get
    // that found no record.
    State().attachments.Release(record);
    return kOk;
  });
}

// Checks each call against the function type its header declares.
struct Ordinal {
  uint16_t number;
  void* address;
};

// Declared is named explicitly in each row, so a call whose signature differs from the header's
// type does not compile. The cast then drops the type, and the importer has to restore the same
// one.
template <typename Declared>
Ordinal Row(uint16_t number, Declared function) {
  return {number, reinterpret_cast<void*>(function)};
}

const std::array kOrdinals = {
    Row<KdxcCreateFn>(KDXENGC_CREATE, &Create),
    Row<KdxcOpenFn>(KDXENGC_OPEN, &Open),
    Row<KdxcCloseFn>(KDXENGC_CLOSE, &Close),
    Row<KdxcGetFn>(KDXENGC_GET, &Get),
    Row<KdxcPutFn>(KDXENGC_PUT, &Put),
    Row<KdxcDeleteFn>(KDXENGC_DELETE, &Delete),
    Row<KdxcBofFn>(KDXENGC_BOF, &Bof),
    Row<KdxcEofFn>(KDXENGC_EOF, &Eof),
    Row<KdxcReturnCodeFn>(KDXENGC_RETURN_CODE, &ReturnCode),
    Row<KdxcReleaseRecordFn>(KDXENGC_RELEASE_RECORD, &ReleaseRecord),
};

}  // namespace
}  // namespace kdx::engc

// The number is searched for in the table, and an unknown one gives null, which the importing side
// must test before calling.
extern "C" void* kdxengc_ordinal(uint16_t ordinal) {
  for (const kdx::engc::Ordinal& row : kdx::engc::kOrdinals) {
    if (row.number == ordinal) return row.address;
  }
  return nullptr;
}
