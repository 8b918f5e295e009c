/*
 * Gives fuzz targets a private folder to run the engine in, and turns fuzz input into numbers,
 * strings and dataset files. LoadEngineOnce must run first, since it sets the folder that
 * ScratchPath puts before a name. Split and Join convert between one byte string and the three
 * dataset files, while Read and Write move the same three parts between memory and disk.
 * ReleaseStringsIn consults a HostStrings set to tell which strings to spare.
 */
#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/dataset/library_load.h"
#include "platform/env.h"

namespace kdx::fuzz {

namespace {

std::string& ScratchFolder() {
  static std::string* folder = new std::string;  // never destroyed: inputs run until exit
  return *folder;
}

uint32_t Le32(const uint8_t* p) {
  // Each byte is widened before its shift, so p[3] << 24 cannot run into the sign bit of an int.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutLe32(std::string* out, size_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

void LoadEngineOnce() {
  // A non-empty folder name doubles as the loaded flag, so later calls return here.
  if (!ScratchFolder().empty()) return;
  std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  pattern += "/kdx-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) ::abort();
  ScratchFolder() = pattern;
  // Names made of the input's bytes are relative: they land in the scratch folder too.
  if (::chdir(pattern.c_str()) != 0) ::abort();
  ::setenv("KDX_SETTINGS_DIR", pattern.c_str(), 1);
  ::unsetenv("KDX_TRACE_WINDOW");
  LoadLibrary(platform::Env::Default());
}

std::string ScratchPath(const std::string& name) {
  return ScratchFolder() + "/" + name;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

HostStrings::~HostStrings() {
  for (const HSTR s : strings_) HostStrFree(s);
}

HSTR HostStrings::Make(std::string_view text) {
  const HSTR s = HostStrAlloc(text.data(), static_cast<uint32_t>(text.size()));
  strings_.insert(s);
  return s;
}

bool HostStrings::Owns(HSTR s) const {
  return strings_.contains(s);
}

void ReleaseStringsIn(const void* bytes, size_t size, const HostStrings& keep) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Steps by one byte, not by the size of a reference, since a reference may sit unaligned.
  for (size_t i = 0; i + sizeof(HSTR) <= size; ++i) {
    HSTR s;
    std::memcpy(&s, p + i, sizeof s);
    if (s != 0 && !keep.Owns(s)) HostStrFree(s);  // no effect on an invalid reference
  }
}

uint8_t Input::Byte() {
  return at_ < size_ ? data_[at_++] : 0;
}

uint16_t Input::U16() {
  // Read in its own statement because the operands of | have no fixed order; bytes 34 12 give
  // 0x1234.
  const uint16_t low = Byte();
  return static_cast<uint16_t>(low | Byte() << 8);
}

uint32_t Input::U32() {
  const uint32_t low = U16();
  return low | uint32_t{U16()} << 16;
}

std::string_view Input::Bytes(size_t count) {
  // With 8 bytes, at_ at 6 and a count of 5, taken is 2. The view points into the input, so it
  // must not outlive it.
  const size_t taken = std::min(count, size_ - std::min(at_, size_));
  const std::string_view bytes(reinterpret_cast<const char*>(data_) + at_, taken);
  at_ += taken;
  return bytes;
}

DatasetFiles SplitDatasetFiles(const uint8_t* bytes, size_t size) {
  DatasetFiles files;
  if (size < 8) return files;
  size_t at = 8;
  const auto take = [&](size_t length) {
    // A 20-byte input that claims a 100-byte map gives the map the 12 bytes after the header and
    // leaves the other two files empty.
    const size_t taken = std::min(length, size - at);
    std::string part(reinterpret_cast<const char*>(bytes) + at, taken);
    at += taken;
    return part;
  };
  files.map = take(Le32(bytes));
  files.first_key = take(Le32(bytes + 4));
  files.data = take(size - at);
  return files;
}

std::string JoinDatasetFiles(const DatasetFiles& files) {
  std::string out;
  PutLe32(&out, files.map.size());
  PutLe32(&out, files.first_key.size());
  return out + files.map + files.first_key + files.data;
}

DatasetFiles ReadDatasetFiles(const std::string& base) {
  return {ReadFileBytes(base + ".ISM"), ReadFileBytes(base + ".ISF"), ReadFileBytes(base + ".ISD")};
}

void WriteDatasetFiles(const std::string& base, const DatasetFiles& files) {
  WriteFileBytes(base + ".ISM", files.map);
  WriteFileBytes(base + ".ISD", files.data);
  // An empty first-key part means no .ISF file at all, which ReadFileBytes turns back into an
  // empty part.
  if (files.first_key.empty()) {
    ::unlink((base + ".ISF").c_str());
  } else {
    WriteFileBytes(base + ".ISF", files.first_key);
  }
  if (::access((base + ".ISL").c_str(), F_OK) != 0) WriteFileBytes(base + ".ISL", "");
}

void RemoveDatasetFiles(const std::string& base) {
  for (const char* extension : {".ISM", ".ISD", ".ISF", ".ISL"}) {
    ::unlink((base + extension).c_str());
  }
}

}  // namespace kdx::fuzz
