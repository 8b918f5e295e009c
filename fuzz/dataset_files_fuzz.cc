// Fuzz target: a dataset whose map, first-key and data file are the fuzzer's bytes (one input
// holds all three, fuzz_support.h). The dataset is opened and used as a host would: info, every
// key index walked forwards and backwards with a bound on the steps, seeks, decoded and raw
// reads, notes read and written, a put and a delete, validation and repair, and a close.
//
// Walks are bounded because a damaged dataset may make a step return keys in a cycle; set
// KDX_FUZZ_WALK_BOUND_FATAL=1 to make a walk that reaches its bound a finding.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/api/api.h"
#include "engine/base/build.h"
#include "fuzz/fuzz_support.h"
#include "kdx/status.h"

namespace kdx::fuzz {
namespace {

constexpr int kMaxKeyIndexes = 8;
constexpr int kStepBound = 1000;        // the seeds hold at most 300 records
constexpr size_t kStructureSize = 512;  // a short block only bounds the decode the sooner
constexpr int16_t kSeek = 0x0000, kNext = 0x0002, kPrevious = 0x0004;
constexpr int16_t kKeysOnly = 0x2000, kRaw = 0x4000;

bool WalkBoundFatal() {
  static const bool fatal = [] {
    const char* value = ::getenv("KDX_FUZZ_WALK_BOUND_FATAL");
    return value != nullptr && value[0] == '1';
  }();
  return fatal;
}

std::string Printable(std::string_view bytes) {
  std::string text;
  for (const unsigned char c : bytes) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    text += escaped;
  }
  return text;
}

class Session {
 public:
  Session(HostHandle handle, uint8_t choices) : handle_(handle), choices_(choices) {}

  void Info() {
    uint8_t record[32] = {};
    if (api::Info(&handle_, record) == KST_OK) ReleaseStringsIn(record, sizeof record, strings_);
  }

  // One get; the keys reached land in key_out. Decoded reads go into a host block that is
  // released with every string the engine put into it.
  int16_t Get(int16_t index, int16_t mode, HSTR key_in, std::string* key_reached) {
    HSTR key_out = 0, primary_out = 0, raw = 0;
    void* data = nullptr;
    const int16_t returned = mode & 0x7000;
    if (returned == kRaw) data = &raw;
    if (returned == 0) data = HostBlockAlloc(kStructureSize);
    const int16_t status = api::Get(&handle_, &index, &mode, &key_in, &key_out, &primary_out, data);
    if (key_reached != nullptr) {
      const char* bytes = HostStrData(key_out);
      key_reached->assign(bytes == nullptr ? "" : bytes, HostStrLen(key_out));
    }
    for (const HSTR s : {key_out, primary_out, raw}) HostStrFree(s);
    if (returned == 0) {
      ReleaseStringsIn(data, kStructureSize, strings_);
      HostBlockFree(data);
    }
    return status;
  }

  // Steps one way until the walk ends; false when a key index is not there.
  bool Walk(int16_t index, int16_t direction, int16_t returned) {
    std::string key;
    int16_t status = KST_OK;
    int steps = 0;
    for (; steps < kStepBound; ++steps) {
      status = Get(index, static_cast<int16_t>(direction | returned), empty_, &key);
      if (status != KST_OK) break;
      if (seen_keys_.size() < 16) seen_keys_.push_back(key);
      if (steps >= kStepBound - 4 && WalkBoundFatal()) {
        std::fprintf(stderr, "walk %d/%d step %d: key \"%s\"\n", index, direction, steps,
                     Printable(key).c_str());
      }
    }
    if (steps == kStepBound && WalkBoundFatal()) ::abort();
    return status != KST_BAD_PARAMETER_VALUE;
  }

  void WalkEveryKeyIndex() {
    for (int16_t index = 0; index < kMaxKeyIndexes; ++index) {
      // The walk's reads alternate between what is returned, so each kind meets the data.
      const int16_t returned = (choices_ & 1) != 0 ? kKeysOnly : (index % 2 == 0 ? kRaw : 0);
      if (!Walk(index, kNext, returned)) break;
      (void)Walk(index, kPrevious, kKeysOnly);
    }
  }

  void Seeks() {
    seen_keys_.push_back("");
    seen_keys_.push_back(std::string(300, 'z'));
    for (const std::string& key : seen_keys_) {
      for (int16_t index = 0; index < 3; ++index) {
        (void)Get(index, kSeek, strings_.Make(key), nullptr);
        (void)Get(index, kSeek | kRaw, strings_.Make(key), nullptr);
        (void)Get(index, kNext | 0x0040, strings_.Make(key.substr(0, 2)), nullptr);  // begins
      }
    }
  }

  void Notes() {
    for (const char* name : {"", "OWNER", "a", "\x04"}) {
      HSTR value = 0;
      HSTR note = strings_.Make(name);
      (void)api::ReadNote(&handle_, &note, &value);
      HostStrFree(value);
    }
    HSTR note = strings_.Make("FUZZ"), value = strings_.Make("note");
    (void)api::WriteNote(&handle_, &note, &value);
  }

  void PutAndDelete() {
    HSTR key = strings_.Make(seen_keys_.empty() ? "K" : seen_keys_.front());
    HSTR record = strings_.Make(std::string(40, 'r'));
    const int16_t raw_put = kRaw;
    (void)api::Put(&handle_, &key, &record, &raw_put);
    HSTR fresh = strings_.Make("NEWKEY");
    (void)api::Put(&handle_, &fresh, &record, &raw_put);
    (void)api::Delete(&handle_, &key);
    (void)api::Flush(&handle_);
  }

  void Close() { (void)api::Close(&handle_); }

 private:
  HostHandle handle_;
  uint8_t choices_;
  HostStrings strings_;
  HSTR empty_ = strings_.Make("");
  std::vector<std::string> seen_keys_;
};

// Validation and repair of the files as they are; a repaired dataset is opened and walked again.
// Checks of the report or of the repaired files go here.
void ValidateAndRepair(HSTR name) {
  HSTR report = 0;
  const int16_t mode = 0;
  (void)api::Val(&name, &report, &mode);
  HostStrFree(report);
  if (api::Fix(&name, &mode) != KST_OK) return;
  HostHandle handle = 0;
  const int16_t cache = 0, exclusive = 1;
  if (api::Open(&name, &cache, &exclusive, &handle) != KST_OK) return;
  Session session(handle, 0);
  session.WalkEveryKeyIndex();
  session.Close();
}

}  // namespace
}  // namespace kdx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kdx::fuzz;
  LoadEngineOnce();
  if (size < 1) return 0;
  const uint8_t choices = data[0];
  const std::string base = ScratchPath("FZ");
  WriteDatasetFiles(base, SplitDatasetFiles(data + 1, size - 1));

  HostStrings strings;
  HSTR name = strings.Make(base);
  kdx::HostHandle handle = 0;
  const int16_t cache = static_cast<int16_t>((choices >> 4) & 3);
  // Mostly exclusive update, which allows the put and the delete; now and then the others.
  const int16_t mode = (choices & 0x0C) == 0 ? static_cast<int16_t>((choices >> 6) & 3) : 1;
  if (kdx::api::Open(&name, &cache, &mode, &handle) == KST_OK) {
    Session session(handle, choices);
    session.Info();
    session.WalkEveryKeyIndex();
    session.Seeks();
    session.Notes();
    session.PutAndDelete();
    session.WalkEveryKeyIndex();
    session.Close();
  }
  ValidateAndRepair(name);
  return 0;
}
