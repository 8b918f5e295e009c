/*
 * Gathers the findings of a validation as one comma-separated text whose buffer is reserved up
 * front. Items about a single group pass through AddGroupItem, which takes them only while the
 * closing room stays free and counts the rest. The end marker and the summaries go through Add,
 * which checks no size and relies on that room. Finish therefore comes once, after the last group,
 * when the count of items left out is final.
 */
#include "engine/maint/report.h"

#include <cstdio>

KDX_NAMESPACE_BEGIN

namespace {

// Room kept for the closing items: "-EOF-,", the count of items left out and the two summaries,
// each well below 40 bytes.
constexpr size_t kClosingRoom = 160;
constexpr size_t kItemRoom = 96;

using Item = char[kItemRoom];

}  // namespace

ValidationReport::ValidationReport() {
  text_.reserve(kReportLimit + 1);
}

void ValidationReport::SeekFailed(int64_t group) {
  Item item;
  std::snprintf(item, sizeof item, kBuild16 ? "Seek Error Grp=%lld," : "Group %lld seek error,",
                static_cast<long long>(group));
  AddGroupItem(item);
}

void ValidationReport::ReadShort(int64_t group) {
  Item item;
  std::snprintf(item, sizeof item, kBuild16 ? "Read Error Grp=%lld," : "Group %lld read error,",
                static_cast<long long>(group));
  AddGroupItem(item);
}

void ValidationReport::BadGroup(int64_t group, uint16_t group_size, int64_t offset, int check) {
  Item item;
  if constexpr (kBuild16) {
    std::snprintf(item, sizeof item, "Err=%d Grp=%5lld Goff=%9lld,", check,
                  static_cast<long long>(group), static_cast<long long>(offset));
  } else {
    std::snprintf(item, sizeof item, "  Pgroup = %5lld  Length = %5d, Offset = %9lld  Status = %d,",
                  static_cast<long long>(group), group_size, static_cast<long long>(offset), check);
  }
  AddGroupItem(item);
}

void ValidationReport::EndOfFile() {
  Add("-EOF-,");
}

void ValidationReport::Finish(uint16_t groups_expected, int64_t groups_found) {
  Item item;
  if (left_out_ > 0) {
    std::snprintf(item, sizeof item, "More bad groups = %lld,", static_cast<long long>(left_out_));
    Add(item);
  }
  std::snprintf(item, sizeof item, "Groups Expected = %d,", groups_expected);
  Add(item);
  std::snprintf(item, sizeof item, "Groups Found    = %lld,", static_cast<long long>(groups_found));
  Add(item);
}

void ValidationReport::AddGroupItem(const char* item) {
  const std::string_view text(item);
  // After the first refusal even an item short enough to fit is refused, so the text holds the
  // findings up to one point without gaps. Group items may fill 65535 - 160 = 65375 bytes: with
  // 65350 held, 25 more go in and 26 do not.
  if (left_out_ > 0 || text_.size() + text.size() > kReportLimit - kClosingRoom) {
    ++left_out_;
    return;
  }
  text_ += text;
}

void ValidationReport::Add(const char* item) {
  text_ += item;
}

KDX_NAMESPACE_END
