// Our engine through its C interface, as a host program uses it: one host string per key and
// record handed in, one host string per output reused from call to call. Records travel raw
// (mode 0x4000: the bytes as stored) or as the host structure that the engine encodes and
// decodes by the descriptor.
#include <cstdio>
#include <string>

#include "bench/adapters.h"
#include "bench/group_fill.h"
#include "bench/host_record.h"
#include "bench/host_string.h"
#include "kdx/hostrt.h"
#include "kdx/kdxeng32.h"

namespace kdx::bench {

namespace {

constexpr int16_t kKeyLength = 10;
constexpr int16_t kPrimaryIndex = 0;
constexpr int16_t kCityIndex = kCity + 1;  // a secondary key's index is its field number
constexpr int16_t kZipIndex = kZip + 1;
constexpr int16_t kAdd = 1;
constexpr int16_t kModify = 2;
constexpr int16_t kSeek = 1;
constexpr int16_t kNext = 2;
constexpr int16_t kRaw = 0x4000;      // put and get: the record's bytes in a host string
constexpr int16_t kDecoded = 0x1000;  // get: the record decoded into the host structure
// Large enough for every generated record, so that raw reads copy into it instead of replacing it.
constexpr uint32_t kRecordRoom = 512;
// A put whose record is stored without all its secondary entries.
constexpr int16_t kSecondaryKeysNotUpdated = 348;

std::string StatusName(int16_t status) {
  HostString name;
  *name.ptr() = KdxReturnCode(&status);
  return std::string(name.view());
}

class KdxEngine : public Engine {
 public:
  KdxEngine(const std::filesystem::path& dir, int16_t open_mode, uint16_t group_size,
            bool structures)
      : name_((dir / "ADDR").string()),
        open_mode_(open_mode),
        group_size_(group_size),
        structures_(structures),
        record_(std::string(kRecordRoom, '\0')) {}
  ~KdxEngine() override {
    if (handle_ != 0) (void)KdxClose(&handle_);
  }

  void Create() override {
    HostString name(name_), descriptor(kDescriptor);
    const int16_t initial_groups = 1, fifth = 0;
    // A 16-bit argument read as unsigned: 32768 travels as -32768, as in a host's Integer.
    const auto group_size = static_cast<int16_t>(group_size_);
    Check(
        KdxCreate(name.ptr(), &kKeyLength, &group_size, &initial_groups, &fifth, descriptor.ptr()),
        "KdxCreate", "group size " + std::to_string(group_size_));
    // The largest key cache: the setting a user who wants speed would choose.
    const int16_t key_cache = 1;
    Check(KdxOpen(name.ptr(), &key_cache, &open_mode_, &handle_), "KdxOpen",
          "mode " + std::to_string(open_mode_));
  }
  void Close() override {
    Check(KdxClose(&handle_), "KdxClose", "");
    handle_ = 0;
  }
  void Finish() override { Check(KdxFlush(&handle_), "KdxFlush", ""); }
  GroupFill Fill() override { return ReadGroupFill(name_); }

  void Add(const Record& record) override { Put(record, kAdd); }
  void Replace(const Record& record) override { Put(record, kModify); }
  bool Remove(std::string_view key) override {
    HostString k(key);
    return Found(KdxDelete(&handle_, k.ptr()), "KdxDelete", key);
  }

  bool Get(std::string_view key, Tally& out) override {
    HostString k(key);
    return Read(kPrimaryIndex, kSeek, k.ptr(), out);
  }
  void ScanByKey(Tally& out) override { Scan(kPrimaryIndex, out); }
  void ScanByCity(Tally& out) override { Scan(kCityIndex, out); }
  bool SeekZip(std::string_view zip, Tally& out) override {
    HostString k(zip);
    return Read(kZipIndex, kSeek, k.ptr(), out);
  }

 private:
  void Put(const Record& record, int16_t mode) {
    HostString key(record.key);
    if (structures_) {
      if (!structure_.Store(record))
        throw EngineError("record " + record.key + " does not fit the structure");
      CheckPut(KdxPut(&handle_, key.ptr(), structure_.data(), &mode), mode, record.key);
      return;
    }
    mode |= kRaw;
    EncodeRaw(record, &raw_);
    HostString data(raw_);
    CheckPut(KdxPut(&handle_, key.ptr(), data.ptr(), &mode), mode, record.key);
  }
  // KST_DISK_FULL is the ceiling of groups (tmpfs and the disk have room to spare); so is 348
  // when the failed part was a secondary entry's new group, which only the header can tell.
  void CheckPut(int16_t status, int16_t mode, std::string_view key) {
    if (status == KST_DISK_FULL ||
        (status == kSecondaryKeysNotUpdated && GroupsAtCeiling(handle_))) {
      throw DatasetFull("KdxPut (" + Describe(mode, key) + ") returned " + std::to_string(status) +
                        " " + StatusName(status));
    }
    Check(status, "KdxPut", Describe(mode, key));
  }

  void Scan(int16_t index, Tally& out) {
    Check(KdxBOF(&handle_, &index), "KdxBOF", "index " + std::to_string(index));
    HSTR no_key = 0;
    while (Read(index, kNext, &no_key, out)) {
    }
  }

  // The key out is not asked for: the primary key and the record hold everything the tally needs.
  bool Read(int16_t index, int16_t mode, HSTR* key_in, Tally& out) {
    mode |= structures_ ? kDecoded : kRaw;
    void* data = structures_ ? structure_.data() : static_cast<void*>(record_.ptr());
    const int16_t status = KdxGet(&handle_, &index, &mode, key_in, nullptr, primary_.ptr(), data);
    if (!Found(status, "KdxGet", Describe(mode, "index " + std::to_string(index)))) return false;
    Fields fields;
    if (structures_) {
      fields = structure_.Load();
    } else if (!ParseRaw(record_.view(), &fields)) {
      throw EngineError("KdxGet (" + Describe(mode, primary_.view()) +
                        ") returned a record that does not parse");
    }
    out.Add(primary_.view(), fields);
    return true;
  }

  bool Found(int16_t status, const char* call, std::string_view args) {
    if (status == KST_NOT_FOUND) return false;
    Check(status, call, args);
    return true;
  }
  static void Check(int16_t status, const char* call, std::string_view args) {
    if (status == KST_OK) return;
    throw EngineError(std::string(call) + " (" + std::string(args) + ") returned " +
                      std::to_string(status) + " " + StatusName(status));
  }
  static std::string Describe(int16_t mode, std::string_view what) {
    char text[16];
    std::snprintf(text, sizeof text, "mode 0x%04X", static_cast<unsigned>(mode));
    return std::string(text) + ", " + std::string(what);
  }

  std::string name_;
  int16_t open_mode_;
  uint16_t group_size_;
  bool structures_;
  int32_t handle_ = 0;
  std::string raw_;
  HostString primary_;
  HostString record_;
  HostRecord structure_;
};

}  // namespace

std::unique_ptr<Engine> MakeKdxEngine(const std::filesystem::path& dir, int16_t open_mode,
                                      uint16_t group_size, bool structures) {
  return std::make_unique<KdxEngine>(dir, open_mode, group_size, structures);
}

}  // namespace kdx::bench
