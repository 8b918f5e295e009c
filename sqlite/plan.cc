#include "sqlite/plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kdx::sql {

namespace {

// The walk's costs in engine reads. A step of a secondary key reads the entry and then the
// record by its primary key: twice the work of a step of the primary key.
constexpr double kSmallestTable = 1000;
constexpr double kSecondaryStep = 2;
constexpr double kEqualShare = 1.0 / 50;  // of the records one secondary value holds
constexpr double kRangeShare = 1.0 / 4;   // per bound

// The constraints of one key that a plan could use: indexes into info->aConstraint, or -1.
struct KeyConstraints {
  int equal = -1;
  int lower = -1;
  int upper = -1;
};

bool UsesNoCase(sqlite3_index_info* info, int constraint) {
  const char* collation = sqlite3_vtab_collation(info, constraint);
  return collation != nullptr && sqlite3_stricmp(collation, "NOCASE") == 0;
}

struct Candidate {
  Plan plan;
  KeyConstraints used;
  double cost = 0;
  double rows = 0;
};

Candidate Consider(int key_index, const KeyConstraints& found, double records) {
  Candidate candidate;
  candidate.plan.key_index = key_index;
  const double step = key_index == 0 ? 1 : kSecondaryStep;
  const double seek = std::log2(records) + 1;
  if (found.equal >= 0) {
    candidate.plan.lower = Lower::kEqual;
    candidate.used.equal = found.equal;
    candidate.rows = key_index == 0 ? 1 : std::max(1.0, records * kEqualShare);
    candidate.cost = seek + candidate.rows * step;
    return candidate;
  }
  double share = 1;
  if (found.lower >= 0) {
    candidate.used.lower = found.lower;
    share *= kRangeShare;
  }
  if (found.upper >= 0) {
    candidate.used.upper = found.upper;
    share *= kRangeShare;
  }
  candidate.rows = std::max(1.0, records * share);
  candidate.cost = (share < 1 ? seek : 0) + candidate.rows * step;
  return candidate;
}

// What EXPLAIN QUERY PLAN shows: "scan", or the key's column and its bounds ("city =").
std::string Describe(const Table& table, const Plan& plan) {
  if (plan.lower == Lower::kNone && plan.upper == Upper::kNone) return "scan";
  static const char* const kLower[] = {"", " >", " >=", " ="};
  static const char* const kUpper[] = {"", " <", " <="};
  return table.column_names[static_cast<size_t>(plan.key_index)] +
         kLower[static_cast<int>(plan.lower)] + kUpper[static_cast<int>(plan.upper)];
}

}  // namespace

int Plan::Encode() const {
  return key_index | static_cast<int>(lower) << 9 | static_cast<int>(upper) << 11;
}

Plan Plan::Decode(int number) {
  Plan plan;
  plan.key_index = number & 0x1FF;
  plan.lower = static_cast<Lower>(number >> 9 & 3);
  plan.upper = static_cast<Upper>(number >> 11 & 3);
  return plan;
}

int ChoosePlan(const Table& table, sqlite3_index_info* info) {
  const double records = std::max(table.records, kSmallestTable);
  std::vector<KeyConstraints> keys(table.fields.size() + 1);
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& constraint = info->aConstraint[i];
    const int key_index = table.KeyIndexOf(constraint.iColumn);
    if (!constraint.usable || key_index < 0 || !UsesNoCase(info, i)) continue;
    KeyConstraints& found = keys[static_cast<size_t>(key_index)];
    switch (constraint.op) {
      case SQLITE_INDEX_CONSTRAINT_EQ:
        found.equal = i;
        break;
      case SQLITE_INDEX_CONSTRAINT_GT:
      case SQLITE_INDEX_CONSTRAINT_GE:
        found.lower = i;
        break;
      case SQLITE_INDEX_CONSTRAINT_LT:
      case SQLITE_INDEX_CONSTRAINT_LE:
        found.upper = i;
        break;
      default:
        break;
    }
  }
  Candidate best = Consider(0, keys[0], records);
  for (size_t k = 1; k < keys.size(); ++k) {
    if (keys[k].equal < 0 && keys[k].lower < 0) continue;
    const Candidate candidate = Consider(static_cast<int>(k), keys[k], records);
    if (candidate.cost < best.cost) best = candidate;
  }
  int argument = 0;
  for (const int used : {best.used.equal, best.used.lower, best.used.upper}) {
    if (used < 0) continue;
    info->aConstraintUsage[used].argvIndex = ++argument;
    info->aConstraintUsage[used].omit = 1;
  }
  if (best.used.lower >= 0) {
    best.plan.lower = info->aConstraint[best.used.lower].op == SQLITE_INDEX_CONSTRAINT_GT
                          ? Lower::kGreater
                          : Lower::kGreaterEqual;
  }
  if (best.used.upper >= 0) {
    best.plan.upper = info->aConstraint[best.used.upper].op == SQLITE_INDEX_CONSTRAINT_LT
                          ? Upper::kLess
                          : Upper::kLessEqual;
  }
  info->idxNum = best.plan.Encode();
  info->estimatedCost = best.cost;
  info->estimatedRows = static_cast<sqlite3_int64>(best.rows);
  if (best.plan.key_index == 0 && best.plan.lower == Lower::kEqual) {
    info->idxFlags |= SQLITE_INDEX_SCAN_UNIQUE;
  }
  // The rows come in primary key order from a walk of the primary key and from a secondary
  // equality (a walk of the value's entries, or of every record for the empty value). A
  // secondary range may turn into the full walk when its lower bound is empty, so its order is
  // left to SQLite's sorter, as are descending orders.
  if (info->nOrderBy == 1 && !info->aOrderBy[0].desc &&
      table.KeyIndexOf(info->aOrderBy[0].iColumn) == 0 &&
      (best.plan.key_index == 0 || best.plan.lower == Lower::kEqual)) {
    info->orderByConsumed = 1;
  }
  info->idxStr = sqlite3_mprintf("%s", Describe(table, best.plan).c_str());
  if (info->idxStr == nullptr) return SQLITE_NOMEM;
  info->needToFreeIdxStr = 1;
  return SQLITE_OK;
}

}  // namespace kdx::sql
