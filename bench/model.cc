/*
 * Rebuilds each record on demand from its id and current city and folds it into a tally. The scans
 * pass over removed ids. Gets takes ids as they come, and the city scan and the zip seeks hand it
 * ids they have already filtered and ordered.
 */
#include "bench/model.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace kdx::bench {

Model::Model(uint32_t n, uint64_t seed) : generator_(seed), city_(n), alive_(n, true) {
  for (uint32_t id = 0; id < n; ++id) city_[id] = generator_.HomeCity(id);
}

Tally Model::ByKey() const {
  Tally tally;
  Record record;
  for (uint32_t id = 0; id < size(); ++id) {
    if (!alive_[id]) continue;
    Make(id, &record);
    tally.Add(record.key, record.View());
  }
  return tally;
}

Tally Model::ByCity() const {
  // Ranking the city names once lets the sort of ids compare integers instead of strings: names C,
  // A, B give order 1, 2, 0 and rank 2, 0, 1.
  std::vector<uint16_t> rank(generator_.city_count());
  std::vector<uint16_t> order(rank.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](uint16_t a, uint16_t b) { return generator_.city(a) < generator_.city(b); });
  for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<uint16_t>(i);

  std::vector<uint32_t> ids;
  for (uint32_t id = 0; id < size(); ++id) {
    if (alive_[id]) ids.push_back(id);
  }
  // Keys ascend with ids, so ties in the city fall back to the key.
  std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
    return rank[city_[a]] != rank[city_[b]] ? rank[city_[a]] < rank[city_[b]] : a < b;
  });
  return Gets(ids);
}

Tally Model::Gets(const std::vector<uint32_t>& ids) const {
  Tally tally;
  Record record;
  for (uint32_t id : ids) {
    Make(id, &record);
    tally.Add(record.key, record.View());
  }
  return tally;
}

Tally Model::ZipSeeks(const std::vector<std::string>& zips) const {
  std::unordered_map<std::string, uint32_t> first;
  // Counting down lets a lower id overwrite a higher one, so the lowest alive id of a zip remains.
  for (uint32_t id = size(); id-- > 0;) {
    if (alive_[id]) first[generator_.Zip(id)] = id;
  }
  std::vector<uint32_t> ids;
  // at() throws for a zip that no alive record has.
  for (const std::string& zip : zips) ids.push_back(first.at(zip));
  return Gets(ids);
}

}  // namespace kdx::bench
