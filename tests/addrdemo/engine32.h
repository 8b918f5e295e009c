// libkdxeng32.so loaded as a host loads it, for tests that read or write an address book's
// dataset apart from the binding. Raw records only: the bytes on file are what is compared.
#ifndef KDX_TESTS_ADDRDEMO_ENGINE32_H_
#define KDX_TESTS_ADDRDEMO_ENGINE32_H_

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "kdx/kdxeng32.h"

namespace kdx::test {

class Engine32 {
 public:
  Engine32() : library_(dlopen(KDXENG32_PATH, RTLD_NOW | RTLD_LOCAL)) {
    if (library_ == nullptr) return;
    create = Find<decltype(&KdxCreate)>("KdxCreate");
    open = Find<decltype(&KdxOpen)>("KdxOpen");
    close = Find<decltype(&KdxClose)>("KdxClose");
    get = Find<decltype(&KdxGet)>("KdxGet");
    put = Find<decltype(&KdxPut)>("KdxPut");
    info = Find<decltype(&KdxInfo)>("KdxInfo");
  }
  ~Engine32() {
    if (library_ != nullptr) dlclose(library_);
  }
  Engine32(const Engine32&) = delete;
  Engine32& operator=(const Engine32&) = delete;

  [[nodiscard]] bool loaded() const { return library_ != nullptr && info != nullptr; }

  // Opens `name` in `mode`; 0 when the open fails.
  int32_t Open(const std::string& name, int16_t mode = 1) const {
    Str n(name);
    const int16_t cache = 0;
    int32_t handle = 0;
    return open(&n.s, &cache, &mode, &handle) == KST_OK ? handle : 0;
  }

  // The raw record reached by a get (mode | 0x4000), with its primary key.
  int16_t GetRaw(int32_t handle, int16_t key_index, int16_t mode, std::string* primary,
                 std::string* record) const {
    Str key_in(""), key_out, primary_out, data;
    const auto raw = static_cast<int16_t>(mode | 0x4000);
    const int16_t s =
        get(&handle, &key_index, &raw, &key_in.s, &key_out.s, &primary_out.s, &data.s);
    if (s == KST_OK) {
      *primary = primary_out.text();
      *record = data.text();
    }
    return s;
  }

  int16_t PutRaw(int32_t handle, const std::string& primary, const std::string& record) const {
    Str key(primary), data(record);
    const int16_t mode = 0x4000;
    return put(&handle, &key.s, &data.s, &mode);
  }

  decltype(&KdxCreate) create = nullptr;
  decltype(&KdxOpen) open = nullptr;
  decltype(&KdxClose) close = nullptr;
  decltype(&KdxGet) get = nullptr;
  decltype(&KdxPut) put = nullptr;
  decltype(&KdxInfo) info = nullptr;

  // A host string for one call.
  struct Str {
    Str() = default;
    explicit Str(const std::string& text)
        : s(HostStrAlloc(text.data(), static_cast<uint32_t>(text.size()))) {}
    ~Str() { HostStrFree(s); }
    Str(const Str&) = delete;
    Str& operator=(const Str&) = delete;
    [[nodiscard]] std::string text() const {
      return HostStrData(s) ? std::string(HostStrData(s), HostStrLen(s)) : std::string();
    }
    HSTR s = 0;
  };

 private:
  template <typename Fn>
  Fn Find(const char* name) const {
    return reinterpret_cast<Fn>(dlsym(library_, name));
  }

  void* library_;
};

// Record bytes of the fields given, in order: each string as its 16-bit length and bytes.
inline std::string RecordOf(std::initializer_list<std::string> strings) {
  std::string record;
  for (const std::string& s : strings) {
    record.push_back(static_cast<char>(s.size() & 0xFF));
    record.push_back(static_cast<char>(s.size() >> 8));
    record += s;
  }
  return record;
}

}  // namespace kdx::test

#endif  // KDX_TESTS_ADDRDEMO_ENGINE32_H_
