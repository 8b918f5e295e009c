/*
 * Gathers the measurements of all runs into one cell per variant and workload and renders them as
 * Markdown tables. Add must have seen the runs before Markdown is called, which computes medians
 * and ratios afresh from the stored samples. The tables look their cells up through Find, so a
 * workload that failed in one run shows a dash wherever it would appear. Messages are kept apart
 * from the figures, in two lists: loads that stopped early and real problems.
 */
#include "bench/report.h"

#include <algorithm>
#include <cstdio>

#include "bench/workloads.h"

namespace kdx::bench {

namespace {

// Takes its own copy because it sorts. An even count gives the mean of the middle two, so 1, 2, 4,
// 8 gives 3; for integer types that mean is rounded down. The list must not be empty, which holds
// for cells because Add appends a sample to each list whenever it creates one.
template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// snprintf cuts a text that would not fit the buffer, so format must stay short: it holds 31
// characters and the terminator.
std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about "| " + text + " |".
std::string RowStart(const char* name) {
  std::string row = "| ";
  row += name;
  row += " |";
  return row;
}

std::string Entry(const std::string& text) {
  std::string entry = " ";
  entry += text;
  entry += " |";
  return entry;
}

// The rule line gives the first column default alignment and right-aligns the others, so that
// figures line up. It needs one mark per column, or the table would not render.
std::string Header(const std::string& first, const std::vector<std::string>& columns) {
  std::string line = "| " + first + " |", rule = "|---|";
  for (const std::string& column : columns) {
    line += " " + column + " |";
    rule += "---:|";
  }
  return line + "\n" + rule + "\n";
}

// The mark of a figure measured on only part of the records.
constexpr const char* kPartialMark = " †";

// Relies on the two loads standing first in kWorkloads; reordering that list changes which rows
// Fills prints.
bool IsLoad(const std::string& workload) {
  return workload == kWorkloads[0] || workload == kWorkloads[1];
}

}  // namespace

std::string Grouped(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 gets one
    // with 6 left and one with 3 left, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

void Results::Add(const Variant& variant, int run, const ChildResult& result) {
  for (const Measurement& m : result.measurements) {
    // Indexing creates the cell on first use. Rates and sizes gain one sample per run, whereas
    // operations and fill keep the values of the latest run.
    Cell& cell = cells_[variant.id][m.workload];
    // A measurement without elapsed time counts as rate 0, which the tables below treat as nothing
    // to divide by.
    cell.rates.push_back(m.seconds > 0 ? m.operations / m.seconds : 0);
    cell.peak_bytes.push_back(m.peak_bytes);
    cell.file_bytes.push_back(m.file_bytes);
    cell.operations = m.operations;
    // Once set, the mark stays, as does failed below: one such run is enough to affect the cell
    // for the whole report.
    cell.partial = cell.partial || m.partial;
    cell.fill = m.fill;
    if (!m.stopped.empty())
      Note(&stops_, variant.label + ", " + m.workload + ": " + m.stopped, run);
    if (!m.problem.empty()) {
      cell.failed = true;
      Note(&problems_, variant.label + ", " + m.workload + ": " + m.problem, run);
    }
  }
  // An error of the child itself belongs to no workload, so it is noted without failing a cell;
  // measurements taken before it still count.
  if (!result.error.empty()) {
    Note(&problems_, variant.label + ", the run stopped: " + result.error, run);
  }
}

// Notes are matched by their full text, so the same message from runs 1 and 3 becomes one entry
// with both numbers. The linear search keeps them in order of first appearance.
void Results::Note(Notes* notes, const std::string& text, int run) {
  for (auto& [known, runs] : *notes) {
    if (known == text) {
      runs.push_back(run);
      return;
    }
  }
  notes->push_back({text, {run}});
}

std::string Results::List(const Notes& notes) {
  std::string text;
  for (const auto& [note, runs] : notes) {
    text += "- " + note + " (run";
    text += runs.size() > 1 ? "s " : " ";
    for (size_t i = 0; i < runs.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(runs[i]);
    text += ")\n";
  }
  return text;
}

// The pointer leads into variants_ and is null when the id is not among the variants of this
// report, as when --engines left it out.
const Variant* Results::Known(const std::string& id) const {
  for (const Variant& v : variants_) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

std::string Results::Rate(const Cell& cell) const {
  return Format("%.1f", Median(cell.rates) / 1000) + (cell.partial ? kPartialMark : "");
}

// Null stands both for a workload that was not measured and for one that failed; callers print a
// dash for either. find is used rather than indexing so that a lookup adds no empty cells.
const Results::Cell* Results::Find(const Variant& variant, const std::string& workload) const {
  const auto engine = cells_.find(variant.id);
  if (engine == cells_.end()) return nullptr;
  const auto cell = engine->second.find(workload);
  return cell == engine->second.end() || cell->second.failed ? nullptr : &cell->second;
}

std::string Results::Throughput() const {
  std::vector<std::string> columns = {"operations"};
  for (const Variant& v : variants_) columns.push_back(v.label);
  std::string table = Header("workload", columns);
  double widest = 0;
  for (const char* workload : kWorkloads) {
    std::string row = RowStart(workload);
    uint64_t operations = 0;
    // The engines' entries are collected apart from the row because the operations column precedes
    // them and its value is known only after the loop.
    std::string cells;
    for (const Variant& v : variants_) {
      const Cell* cell = Find(v, workload);
      cells += Entry(cell ? Rate(*cell) : "—");
      if (cell) {
        // A cell that ran on all the records says how many operations the workload has.
        if (!cell->partial || operations == 0) operations = cell->operations;
        const auto [low, high] = std::minmax_element(cell->rates.begin(), cell->rates.end());
        // Spread is the fastest run over the slowest, less one: rates of 80 and 100 give 0.25,
        // printed as 25%. A slowest rate of 0 is left out, since it cannot be a divisor.
        if (*low > 0) widest = std::max(widest, *high / *low - 1);
      }
    }
    table += row + Entry(Grouped(operations)) + cells + "\n";
  }
  return "Thousands of operations per second, median of the runs (widest spread between the runs "
         "of one cell: " +
         Format("%.0f", widest * 100) + "%):\n\n" + table;
}

std::string Results::Ratios(const Variant& ours) const {
  std::vector<std::string> columns;
  for (const Variant& v : variants_) {
    if (!v.ours) columns.push_back("÷ " + v.label);
  }
  std::string table = Header(ours.label, columns);
  for (const char* workload : kWorkloads) {
    std::string row = RowStart(workload);
    const Cell* mine = Find(ours, workload);
    for (const Variant& peer : variants_) {
      // Skips the same variants as the column loop above, which keeps entries under their
      // headings.
      if (peer.ours) continue;
      const Cell* theirs = Find(peer, workload);
      // A missing peer cell and a median of 0 both become 0 here, so one test below guards the
      // division.
      const double them = theirs ? Median(theirs->rates) : 0;
      row += Entry(mine && them > 0 ? Format("%.2f", Median(mine->rates) / them) +
                                          (mine->partial ? kPartialMark : "")
                                    : "—");
    }
    table += row + "\n";
  }
  return table;
}

std::string Results::GroupSizes() const {
  std::vector<std::pair<const Variant*, const Variant*>> pairs;  // larger, recommended
  std::vector<std::string> columns;
  for (const Variant& v : variants_) {
    const Variant* base = v.compared_with.empty() ? nullptr : Known(v.compared_with);
    // A variant without a partner in this report gets no column.
    if (base == nullptr) continue;
    pairs.push_back({&v, base});
    columns.push_back(v.label + " ÷ " + base->label);
  }
  // An empty text tells Markdown to leave the section out, heading included.
  if (pairs.empty()) return "";
  std::string table = Header("workload", columns);
  for (const char* workload : kWorkloads) {
    std::string row = RowStart(workload);
    for (const auto& [larger, base] : pairs) {
      const Cell* mine = Find(*larger, workload);
      const Cell* theirs = Find(*base, workload);
      const double them = theirs ? Median(theirs->rates) : 0;
      // theirs is read for its partial flag only when them is above 0, which implies that it is
      // not null.
      row += Entry(mine && them > 0 ? Format("%.2f", Median(mine->rates) / them) +
                                          (mine->partial || theirs->partial ? kPartialMark : "")
                                    : "—");
    }
    table += row + "\n";
  }
  return "Larger groups against the recommended 8192 bytes in the same open mode, throughput ÷ "
         "throughput (the aim for gets, seeks and scans: at least 0.90):\n\n" +
         table;
}

std::string Results::Fills() const {
  std::string rows;
  for (const Variant& v : variants_) {
    if (!v.ours) continue;
    for (const char* workload : kWorkloads) {
      if (!IsLoad(workload)) continue;
      const Cell* cell = Find(v, workload);
      // Without groups there is no fill to show, and the capacity used as divisor below would be
      // 0.
      if (cell == nullptr || cell->fill.groups == 0) continue;
      const GroupFill& f = cell->fill;
      // Converted before multiplying, so the product is not bound by integer width. For example,
      // 128 groups of 8192 bytes make 1.0 MiB, and 786432 used bytes in them print as 75.0%.
      const double capacity = static_cast<double>(f.groups) * f.group_size;
      rows += RowStart(v.label.c_str()) + Entry(workload) +
              Entry(Grouped(cell->operations) + (cell->partial ? kPartialMark : "")) +
              Entry(Grouped(f.entries)) + Entry(Grouped(f.groups)) +
              Entry(Format("%.1f", capacity / 1048576.0)) +
              Entry(Format("%.1f%%", 100.0 * static_cast<double>(f.used_bytes) / capacity)) + "\n";
    }
  }
  if (rows.empty()) return "";
  return "Our datasets after each load: the groups' used lengths (entries, records included) ÷ "
         "groups in use × group size:\n\n" +
         Header("engine", {"load", "records stored", "entries", "groups in use", "groups, MiB",
                           "group fill"}) +
         rows;
}

std::string Results::Resources() const {
  std::vector<std::string> columns;
  for (const Variant& v : variants_) columns.push_back(v.label);
  std::string table = Header("workload", columns);
  for (const char* workload : kWorkloads) {
    std::string row = RowStart(workload);
    for (const Variant& v : variants_) {
      const Cell* cell = Find(v, workload);
      // The two medians are taken independently, so the figures of one entry may stem from
      // different runs.
      row += Entry(cell ? Format("%.1f", Median(cell->peak_bytes) / 1048576.0) + " / " +
                              Format("%.1f", Median(cell->file_bytes) / 1048576.0)
                        : "—");
    }
    table += row + "\n";
  }
  return "Peak resident memory above the harness's own / size of the engine's files after the "
         "workload, in MiB (medians):\n\n" +
         table;
}

std::string Results::Markdown() const {
  std::string text = Throughput() + "\n";
  // The recommended configurations when they ran, else every configuration of ours.
  bool any_headline = false, any_peer = false, any_ours = false;
  for (const Variant& v : variants_) {
    any_headline = any_headline || v.headline;
    any_peer = any_peer || !v.ours;
    any_ours = any_ours || v.ours;
  }
  // Ratios need both sides; with only peers or only our own variants the section is dropped.
  if (any_peer && any_ours) {
    text += "Throughput of ours ÷ throughput of the peer (above 1: ours is faster):\n\n";
    for (const Variant& v : variants_) {
      if (v.ours && (v.headline || !any_headline)) text += Ratios(v) + "\n";
    }
  }
  if (const std::string sizes = GroupSizes(); !sizes.empty()) text += sizes + "\n";
  if (const std::string fills = Fills(); !fills.empty()) text += fills + "\n";
  text += Resources();
  if (!stops_.empty()) {
    text +=
        "\nLoads that filled the dataset (figures marked † ran on the records stored; a write "
        "after such a load that finds the dataset full ends the run):\n\n" +
        List(stops_);
  }
  if (!problems_.empty())
    text += "\nFailed checks and calls (their cells show —):\n\n" + List(problems_);
  return text;
}

}  // namespace kdx::bench
