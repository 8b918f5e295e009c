/*
 * Generates address rows whose values include commas, quotes, line breaks, non-ASCII letters,
 * empty fields and long text, and renders such rows as CSV. Each row has a key and nine values,
 * which must stay in step with the header line in AddressCsv.
 */
#include "tests/tools/address_records.h"

#include <algorithm>
#include <cstdint>
#include <random>

#include "tools/kdx/csv.h"

namespace kdx::test {

namespace {

const char* const kSurnames[] = {"Smith",  "O'Brien", "Nguyen",    "van der Berg",
                                 "Müller", "Okafor",  "Lindqvist", "Garcia"};
const char* const kGiven[] = {"Ada", "Grace", "Alan", "Edsger", "Barbara", "Donald", "Frances"};
const char* const kCities[] = {"Boston",   "Springfield", "Portland", "Salem",
                               "Franklin", "Clinton",     "Madison",  "Georgetown"};
const char* const kStates[] = {"MA", "IL", "OR", "NH", "TN", "NY", "WI", "KY"};

template <typename T, size_t N>
const char* Pick(std::mt19937& random, const T (&items)[N]) {
  return items[random() % N];
}

}  // namespace

std::vector<tool::Row> AddressRecords(int count) {
  // The fixed seed makes repeated runs of one build produce the same rows.
  std::mt19937 random(20241224);
  std::vector<tool::Row> rows;
  for (int i = 0; i < count; ++i) {
    char key[16];
    // Steps of 7 keep the keys unique with gaps between them: K000003, K000010, K000017.
    std::snprintf(key, sizeof key, "K%06d", i * 7 + 3);
    tool::Row row{key, {}};
    row.values.push_back(std::string(Pick(random, kSurnames)) + ", " + Pick(random, kGiven));
    row.values.push_back(std::to_string(random() % 900 + 1) + " \"Old\" Mill Road");
    row.values.push_back(i % 3 == 0 ? "" : "Apt " + std::to_string(random() % 40));
    row.values.push_back(i % 5 == 0 ? "Smith & Sons, Ltd." : "");
    // One index serves both tables, so city and state match: index 3 gives Salem, NH. Keep the two
    // arrays parallel.
    const size_t city = random() % std::size(kCities);
    row.values.push_back(kCities[city]);
    row.values.push_back(kStates[city]);
    row.values.push_back(std::to_string(10000 + random() % 89999));
    row.values.push_back("+1 555 " + std::to_string(1000000 + random() % 8999999));
    std::string note;
    if (i % 4 == 1) note = "Call before noon,\nthen \"again\" at 3\r\n  (twice)  ";
    // This test comes second and wins where both hold: row 97 gets the 400 letters, not the call
    // note.
    if (i % 97 == 0) note = std::string(400, 'n');
    row.values.push_back(note);
    rows.push_back(std::move(row));
  }
  // Keys were made in ascending order; shuffling means callers receive them unsorted.
  std::shuffle(rows.begin(), rows.end(), random);
  return rows;
}

std::string AddressCsv(const std::vector<tool::Row>& rows) {
  std::string text = "key,f1,f2,f3,f4,f5,f6,f7,f8,f9\n";
  for (const tool::Row& row : rows) {
    std::vector<std::string> values = {row.key};
    values.insert(values.end(), row.values.begin(), row.values.end());
    text += tool::CsvLine(values);
  }
  return text;
}

}  // namespace kdx::test
