#include "engine/files/file_names.h"

#include <algorithm>
#include <array>

#include "engine/base/extended_errors.h"
#include "engine/base/library.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr char kDataLetter = 'D';
constexpr char kFirstKeyLetter = 'F';
constexpr char kMapLetter = 'M';
constexpr char kLockLetter = 'L';
constexpr char kJournalLetter = 'J';

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Where the extension begins: the last "." of the last path component, else the end. (Taking a
// "." inside a folder name would name files outside the dataset's folder.)
size_t ExtensionStart(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name.size();
  return dot;
}

// Only one build calls it (clang notes the other build's discarded call).
[[maybe_unused]] void UpdateTemplates(const std::string& name, size_t extension) {
  std::array<char, 3>& stem = Library().template_stem;
  if (extension == name.size()) {
    stem = kDefaultTemplateStem;
  } else if (name.size() - extension >= stem.size()) {
    std::copy_n(name.begin() + static_cast<ptrdiff_t>(extension), stem.size(), stem.begin());
  }
}

}  // namespace

Status DeriveNames(std::string_view host_name, DatasetNames* names) {
  // The name is copied as a terminated text: it ends at its first zero byte.
  std::string name(host_name.substr(0, std::min(host_name.find('\0'), host_name.size())));
  if constexpr (kBuild16) std::erase(name, ' ');

  const size_t extension = ExtensionStart(name);
  if constexpr (kBuild16) UpdateTemplates(name, extension);
  name.resize(extension);
  const std::array<char, 3>& stem = Library().template_stem;
  name.append(stem.data(), stem.size());
  name.push_back(kDataLetter);

  std::string full;
  if (Env().FullPath(name, kMaxNameLength, &full) != platform::kErrNone) {
    SetExtendedError(kExtendedFullPath);
    return Status(KST_DOS_ERROR);
  }
  const size_t last_component = full.rfind('/') + 1;
  std::transform(full.begin() + static_cast<ptrdiff_t>(last_component), full.end(),
                 full.begin() + static_cast<ptrdiff_t>(last_component), Upper);

  auto sister = [&full](char letter) {
    std::string other = full;
    other.back() = letter;
    return other;
  };
  names->first_key = sister(kFirstKeyLetter);
  names->map = sister(kMapLetter);
  names->lock = sister(kLockLetter);
  names->journal = sister(kJournalLetter);
  names->data = std::move(full);
  return kOk;
}

KDX_NAMESPACE_END
