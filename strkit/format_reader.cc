// Reading a format one type character at a time.
#include "strkit/format_reader.h"

namespace kdx::strkit {

FormatReader::Step FormatReader::Next(Run* run) {
  descriptor::Run found;
  switch (reader_.NextRun(&found)) {
    case descriptor::Step::kEnd:
      return Step::kEnd;
    case descriptor::Step::kFormatError:
      return Step::kBreak;
    case descriptor::Step::kItem:
      break;
  }
  // A key mark means nothing to the toolkit: found.keyed is not looked at.
  *run = Run{.type = found.type,
             .size = descriptor::NumericSize(found.type),
             .fixed = found.fixed_width,
             .width = found.width,
             .repeat = found.repeat,
             .array = found.array};
  return Step::kRun;
}

}  // namespace kdx::strkit
