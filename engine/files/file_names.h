// A dataset's file names, derived from the name the host passes: the extension is replaced by
// ".ISD", the result made a full path and its last component upper-cased (Linux file systems
// are case-sensitive, so only the component the dataset names is folded); the other files
// differ in the last letter: "F" first-key file, "M" map file, "L" lock file.
//
// The 16-bit build first removes every blank, and keeps library-wide extension templates: a name
// whose extension is at least three characters long ("." and two more) writes those three over
// the templates' first three ("ADDR.ABC" gives ADDR.ABD, .ABM, .ABF, .ABL); a name without
// extension restores ".IS"; a shorter extension leaves them as the previous call left them.
#ifndef KDX_ENGINE_FILES_FILE_NAMES_H_
#define KDX_ENGINE_FILES_FILE_NAMES_H_

#include <string>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"

KDX_NAMESPACE_BEGIN

inline constexpr size_t kMaxNameLength = 255;

struct DatasetNames {
  std::string data;
  std::string first_key;
  std::string map;
  std::string lock;
};

// REQUIRES: name.size() <= kMaxNameLength. A failed full path gives KST_DOS_ERROR (16-bit:
// extended error 201).
Status DeriveNames(std::string_view name, DatasetNames* names);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_FILE_NAMES_H_
