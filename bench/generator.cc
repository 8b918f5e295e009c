/*
 * Draws pools of cities, names and streets once from the seed, then derives a record by hashing
 * its id with that seed, so records can be made in any order and made again. The constructor fills
 * the pools from one running stream, so their sequence matters: an extra draw in one pool changes
 * those after it. Home city, zip and the other fields hash separately, which lets a caller move a
 * record to another city without disturbing the rest of it.
 */
#include "bench/generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

namespace kdx::bench {

namespace {

constexpr size_t kCities = 2000;
constexpr size_t kFirstNames = 300;
constexpr size_t kLastNames = 1000;
constexpr size_t kStreets = 400;

constexpr std::array<const char*, 50> kStates = {
    "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "ID", "IL",
    "IN", "IA", "KS", "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT",
    "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA", "RI",
    "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY"};
constexpr std::array<const char*, 24> kSyllables = {
    "ash", "bel", "bro", "car", "dal", "den", "el",  "fen", "gar", "hal", "har", "kel",
    "lan", "mar", "mor", "nor", "ol",  "pen", "ril", "san", "tor", "val", "wen", "wil"};
constexpr std::array<const char*, 12> kPlaceEnds = {"ford",  "ville", "ton",  "field",
                                                    "burg",  "port",  "dale", "wood",
                                                    "haven", "ridge", "by",   "mouth"};
constexpr std::array<const char*, 6> kPlaceFronts = {"New",  "East", "West",
                                                     "Lake", "Port", "Mount"};
constexpr std::array<const char*, 8> kStreetKinds = {"St", "Ave", "Rd",  "Ln",
                                                     "Dr", "Ct",  "Way", "Blvd"};
constexpr std::array<const char*, 16> kNoteWords = {
    "call", "after",  "six",  "prefers", "email", "met",     "at",    "conference",
    "old",  "friend", "owes", "book",    "new",   "address", "since", "spring"};

// Draws from one id's stream; each field takes the next value.
class Stream {
 public:
  explicit Stream(uint64_t seed) : state_(seed) {}
  // The output is also the next state, so adding or removing a draw changes the values that follow
  // it in the same stream.
  uint64_t Next() { return state_ = Mix64(state_); }
  // The result is in 0..n-1; n must not be zero.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

 private:
  uint64_t state_;
};

std::string Capitalized(std::string word) {
  // Needs a non-empty word that starts with a lower-case letter.
  word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

std::string Syllables(Stream& s, int count) {
  std::string word;
  for (int i = 0; i < count; ++i) word += kSyllables[s.Below(kSyllables.size())];
  return word;
}

// count distinct words made by make, in the order they were first drawn.
template <typename Make>
std::vector<std::string> DistinctWords(size_t count, Stream& s, Make make) {
  std::vector<std::string> words;
  std::set<std::string> seen;
  // A repeated word costs a draw but is not stored, so make must be able to yield count different
  // words or the loop does not end. Two syllables out of 24 give at most 24 * 24 = 576 forms for
  // the 300 first names.
  while (words.size() < count) {
    std::string word = make(s);
    if (seen.insert(word).second) words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

uint64_t Mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::vector<uint32_t> Shuffled(uint32_t n, uint64_t seed) {
  std::vector<uint32_t> ids(n);
  for (uint32_t i = 0; i < n; ++i) ids[i] = i;
  Stream s(seed);
  // Fisher-Yates from the back: slot i - 1 swaps with one of the first i slots, itself included,
  // and is then settled. Swapping keeps every id exactly once; n of 0 or 1 draws nothing.
  for (uint32_t i = n; i > 1; --i) std::swap(ids[i - 1], ids[s.Below(i)]);
  return ids;
}

Generator::Generator(uint64_t seed) : seed_(seed) {
  Stream s(Mix64(seed ^ 0xC17135ull));
  cities_ = DistinctWords(kCities, s, [](Stream& r) {
    std::string city =
        Capitalized(Syllables(r, 1 + r.Below(2)) + kPlaceEnds[r.Below(kPlaceEnds.size())]);
    if (r.Below(10) < 3)
      city = std::string(kPlaceFronts[r.Below(kPlaceFronts.size())]) + " " + city;
    return city;
  });
  for (size_t i = 0; i < kCities; ++i)
    city_state_.push_back(static_cast<uint8_t>(s.Below(kStates.size())));
  first_names_ =
      DistinctWords(kFirstNames, s, [](Stream& r) { return Capitalized(Syllables(r, 2)); });
  last_names_ = DistinctWords(kLastNames, s,
                              [](Stream& r) { return Capitalized(Syllables(r, 2 + r.Below(2))); });
  streets_ = DistinctWords(kStreets, s, [](Stream& r) {
    return Capitalized(Syllables(r, 1 + r.Below(2))) + " " +
           kStreetKinds[r.Below(kStreetKinds.size())];
  });
}

std::string Generator::Key(uint32_t id) {
  char text[16];
  // Fixed width makes byte order equal numeric order: id 0 gives 0000000001 and id 254 gives
  // 00000000FF. This holds for ids below 0xFFFFFFFF, where id + 1 does not wrap.
  std::snprintf(text, sizeof text, "%010X", id + 1);
  return text;
}

uint16_t Generator::HomeCity(uint32_t id) const {
  // Squared so that a few cities hold many people and most hold a few.
  const double u = static_cast<double>(Mix64(seed_ ^ (uint64_t{id} << 20) ^ 0xC1) >> 11) * 0x1p-53;
  // u lies in [0, 1). With 2000 cities, u = 0.5 lands on city 500, so about half the ids share the
  // first quarter of the cities. The min keeps the index in range whatever the rounding.
  return static_cast<uint16_t>(
      std::min<size_t>(cities_.size() - 1, static_cast<size_t>(u * u * cities_.size())));
}

uint16_t Generator::OtherCity(uint32_t id, uint16_t current) const {
  // The step is 1 to size - 1, so adding it modulo size cannot come back to current. It depends on
  // the id alone: with 2000 cities, current 1999 and step 1 give city 0.
  const uint32_t step =
      1 + static_cast<uint32_t>(Mix64(seed_ ^ id ^ 0x07E7) % (cities_.size() - 1));
  return static_cast<uint16_t>((current + step) % cities_.size());
}

std::string Generator::Zip(uint32_t id) const {
  const uint16_t home = HomeCity(id);
  const uint32_t zips_here = 1 + home % 4;
  char text[8];
  // City 5 has 1 + 5 % 4 = 2 zips, 10185 and 10186. Cities start 37 apart and use at most 4
  // numbers, so their zips do not overlap, and the highest, 83966, still has five digits.
  std::snprintf(text, sizeof text, "%05u",
                static_cast<unsigned>(10000 + home * 37 + Mix64(seed_ ^ id ^ 0x21F) % zips_here));
  return text;
}

void Generator::Make(uint32_t id, uint16_t city, Record* out) const {
  Stream s(Mix64(seed_ ^ (uint64_t{id} << 1)));
  auto& f = out->fields;
  out->key = Key(id);
  f[kLastName] = last_names_[s.Below(last_names_.size())];
  f[kFirstName] = first_names_[s.Below(first_names_.size())];
  // The separator sorts below every letter, so the people named Ash come before those named
  // Ashbel.
  f[kNameKey] = f[kLastName] + '\x02' + f[kFirstName];
  f[kAddress] = std::to_string(1 + s.Below(9999)) + " " + streets_[s.Below(streets_.size())];
  f[kCity] = cities_[city];
  // Taken from the home city, not from the city argument, so that a replace changes the city field
  // alone.
  f[kState] = kStates[city_state_[HomeCity(id)]];
  f[kZip] = Zip(id);
  char phone[24];
  std::snprintf(phone, sizeof phone, "(%03u) %03u-%04u", 200 + s.Below(800), 100 + s.Below(900),
                s.Below(10000));
  f[kPhone] = phone;
  // The caller may reuse the record, so old notes have to go even when no new ones are drawn.
  f[kNotes].clear();
  // One record in four gets notes of 3 to 10 words. They are drawn last, so their varying number
  // of draws cannot shift another field.
  if (s.Below(4) == 0) {
    const uint32_t words = 3 + s.Below(8);
    for (uint32_t i = 0; i < words; ++i) {
      if (i > 0) f[kNotes] += ' ';
      f[kNotes] += kNoteWords[s.Below(kNoteWords.size())];
    }
  }
}

}  // namespace kdx::bench
