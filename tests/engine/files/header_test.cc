/*
 * Pins the header's byte layout and shows that encoding and decoding lose nothing, on a built
 * header and on arbitrary bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/files/header.h"

namespace kdx::test {
namespace {

TEST(HeaderLayout, FieldsSitAtTheirOffsetsLittleEndian) {
  Header h = NewHeader(2048, 10, 3, 0x0102);
  // Every byte of the value differs, so a swapped or shifted byte shows up in the comparison.
  h.restructure_count = 0x11223344;
  h.entry_count = 0x55667788;
  h.update_counter = 0xA1A2A3A4;
  h.map_counter = 0xB1B2B3B4;
  h.record_count = 0xC1C2C3C4;
  h.notes[0] = 0x99;
  // The first and last note bytes fix both ends of the area: 44 + 1012 = 1056, where the update
  // counter starts.
  h.notes[kNoteAreaSize - 1] = 0x98;
  HeaderBytes b;
  EncodeHeader(h, &b);
  const struct {
    size_t offset;
    std::vector<uint8_t> bytes;
  } fields[] = {
      {0, {'K', 'E', 'S', 'T', 'R', '2', '0', 0}},
      {8, {0x44, 0x33, 0x22, 0x11}},
      {12, {0x00, 0x08}},        // group size 2048
      {14, {1, 0}},              // groups in use
      {16, {0, 0, 0, 0}},        // reserved count, unused
      {20, {0x2C, 0x04, 0, 0}},  // map offset 1068
      {28, {13, 0}},             // key size = key length + 3
      {30, {3, 0}},              // initial groups
      {32, {0x02, 0x01}},        // header flags
      {34, {2, 0}},              // spare groups
      {36, {0x88, 0x77, 0x66, 0x55}},
      {40, {1, 0}},        // note area used
      {42, {0xF4, 0x03}},  // note area end 1012
      {44, {0x99}},
      {1055, {0x98}},
      {1056, {0xA4, 0xA3, 0xA2, 0xA1}},
      {1060, {0xB4, 0xB3, 0xB2, 0xB1}},
      {1064, {0xC4, 0xC3, 0xC2, 0xC1}},
  };
  for (const auto& f : fields) {
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + f.offset, b.begin() + f.offset + f.bytes.size()),
              f.bytes)
        << "offset " << f.offset;
  }
  // Also covers bytes the table leaves out, such as 24 to 27.
  HeaderBytes again;
  EncodeHeader(DecodeHeader(b), &again);
  EXPECT_EQ(again, b);
}

TEST(HeaderLayout, KeySizeIsCappedAt255) {
  // 252 + 3 just reaches the cap; 255 + 3 would be 258 without it.
  EXPECT_EQ(NewHeader(1024, 252, 1, 0).key_size, 255);
  EXPECT_EQ(NewHeader(1024, 255, 1, 0).key_size, 255);
}

TEST(HeaderLayout, UnusedFieldsSurviveARoundTrip) {
  HeaderBytes b{};
  // The pattern is no meaningful header, so decoding must carry each field as it stands, without
  // rejecting or correcting it.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
  HeaderBytes again;
  EncodeHeader(DecodeHeader(b), &again);
  EXPECT_EQ(again, b);
}

}  // namespace
}  // namespace kdx::test
