// Address records for the tool's tests, in the demonstration address book's layout: nine
// string fields, five of them secondary keys (name, city, state, zip, phone), the last a
// free-form note. Values hold commas, double quotes, line breaks and blanks on purpose.
#ifndef KDX_TESTS_TOOLS_ADDRESS_RECORDS_H_
#define KDX_TESTS_TOOLS_ADDRESS_RECORDS_H_

#include <string>
#include <vector>

#include "tools/kdx/row_formats.h"

namespace kdx::test {

inline constexpr char kAddressDescriptor[] = "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$";
inline constexpr int kAddressKeyLength = 10;
inline constexpr int kCityField = 5;

// `count` records with distinct keys, in a shuffled order; the same for every call.
std::vector<tool::Row> AddressRecords(int count);

// The records as kdx load reads them: the header line, then one CSV record each.
std::string AddressCsv(const std::vector<tool::Row>& rows);

}  // namespace kdx::test

#endif  // KDX_TESTS_TOOLS_ADDRESS_RECORDS_H_
