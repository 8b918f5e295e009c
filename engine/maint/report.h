// The validation report: items that each end with a comma, in the texts of the build. It never
// grows past 65535 bytes: once a group item would not leave room for the closing items, no more
// group items are added and one item counts those left out.
#ifndef KDX_ENGINE_MAINT_REPORT_H_
#define KDX_ENGINE_MAINT_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

inline constexpr size_t kReportLimit = 65535;

class ValidationReport {
 public:
  // Reserves the whole buffer; throws std::bad_alloc when memory runs out.
  ValidationReport();

  void SeekFailed(int64_t group);
  void ReadShort(int64_t group);
  void BadGroup(int64_t group, uint16_t group_size, int64_t offset, int check);
  void EndOfFile();
  // The closing items: the count of group items left out (when any), then the two summaries.
  void Finish(uint16_t groups_expected, int64_t groups_found);

  std::string_view text() const { return text_; }
  int64_t left_out() const { return left_out_; }

 private:
  void AddGroupItem(const char* item);
  void Add(const char* item);

  std::string text_;
  int64_t left_out_ = 0;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_MAINT_REPORT_H_
