#include "bench/report.h"

#include <algorithm>
#include <cstdio>

#include "bench/workloads.h"

namespace kdx::bench {

namespace {

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Grouped(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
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

std::string Header(const std::string& first, const std::vector<std::string>& columns) {
  std::string line = "| " + first + " |", rule = "|---|";
  for (const std::string& column : columns) {
    line += " " + column + " |";
    rule += "---:|";
  }
  return line + "\n" + rule + "\n";
}

}  // namespace

void Results::Add(const Variant& variant, int run, const ChildResult& result) {
  for (const Measurement& m : result.measurements) {
    Cell& cell = cells_[variant.id][m.workload];
    cell.rates.push_back(m.seconds > 0 ? m.operations / m.seconds : 0);
    cell.peak_bytes.push_back(m.peak_bytes);
    cell.file_bytes.push_back(m.file_bytes);
    cell.operations = m.operations;
    if (!m.problem.empty()) {
      cell.failed = true;
      Note(variant.label + ", " + m.workload + ": " + m.problem, run);
    }
  }
  if (!result.error.empty()) {
    Note(variant.label + ", the run stopped: " + result.error, run);
  }
}

void Results::Note(const std::string& problem, int run) {
  for (auto& [text, runs] : problems_) {
    if (text == problem) {
      runs.push_back(run);
      return;
    }
  }
  problems_.push_back({problem, {run}});
}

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
    std::string cells;
    for (const Variant& v : variants_) {
      const Cell* cell = Find(v, workload);
      cells += Entry(cell ? Format("%.1f", Median(cell->rates) / 1000) : "—");
      if (cell) {
        operations = cell->operations;
        const auto [low, high] = std::minmax_element(cell->rates.begin(), cell->rates.end());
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
      if (peer.ours) continue;
      const Cell* theirs = Find(peer, workload);
      const double them = theirs ? Median(theirs->rates) : 0;
      row += Entry(mine && them > 0 ? Format("%.2f", Median(mine->rates) / them) : "—");
    }
    table += row + "\n";
  }
  return table;
}

std::string Results::Resources() const {
  std::vector<std::string> columns;
  for (const Variant& v : variants_) columns.push_back(v.label);
  std::string table = Header("workload", columns);
  for (const char* workload : kWorkloads) {
    std::string row = RowStart(workload);
    for (const Variant& v : variants_) {
      const Cell* cell = Find(v, workload);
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
  bool any_headline = false, any_peer = false;
  for (const Variant& v : variants_) {
    any_headline = any_headline || v.headline;
    any_peer = any_peer || !v.ours;
  }
  if (any_peer) {
    text += "Throughput of ours ÷ throughput of the peer (above 1: ours is faster):\n\n";
    for (const Variant& v : variants_) {
      if (v.ours && (v.headline || !any_headline)) text += Ratios(v) + "\n";
    }
  }
  text += Resources();
  if (!problems_.empty()) {
    text += "\nFailed checks and calls (their cells show —):\n\n";
    for (const auto& [problem, runs] : problems_) {
      text += "- " + problem + " (run";
      text += runs.size() > 1 ? "s " : " ";
      for (size_t i = 0; i < runs.size(); ++i)
        text += (i > 0 ? ", " : "") + std::to_string(runs[i]);
      text += ")\n";
    }
  }
  return text;
}

}  // namespace kdx::bench
