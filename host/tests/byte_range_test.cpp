/*
 * Runs range headers and file sizes through the parser and checks the outcome: a partial range, an
 * unsatisfiable one, or the whole file when the header is unusable. It then checks the response
 * header written from such a result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/byte_range.hpp"

namespace sonwick {
namespace {

using Kind = ByteRange::Kind;

TEST(ByteRangeParse, ReadsFirstRangeOfHeader) {
  struct Case {
    std::string header;
    std::uint64_t size;
    Kind kind;
    std::uint64_t first;
    std::uint64_t last;
  };
  // Ends are inclusive and cut to the size: 990-2000 of 1000 bytes ends at 999, and the suffix
  // -100 starts at 1000 - 100 = 900. A start at or past the end is unsatisfiable, while a reversed
  // range is ignored. 18446744073709551616 is 2^64, one more than 64 bits hold, and counts as
  // unusable too.
  const std::vector<Case> cases{
      {"bytes=0-", 1000, Kind::partial, 0, 999},
      {"bytes=0-99", 1000, Kind::partial, 0, 99},
      {"bytes=100-199", 1000, Kind::partial, 100, 199},
      {"bytes=990-2000", 1000, Kind::partial, 990, 999},
      {"bytes=999-999", 1000, Kind::partial, 999, 999},
      {"bytes=-100", 1000, Kind::partial, 900, 999},
      {"bytes=-5000", 1000, Kind::partial, 0, 999},
      {"bytes=10-19, 30-39", 1000, Kind::partial, 10, 19},
      {" Bytes=5-9 ", 1000, Kind::partial, 5, 9},
      {"bytes=1000-", 1000, Kind::unsatisfiable, 0, 0},
      {"bytes=5000-6000", 1000, Kind::unsatisfiable, 0, 0},
      {"bytes=-0", 1000, Kind::unsatisfiable, 0, 0},
      {"bytes=0-", 0, Kind::unsatisfiable, 0, 0},
      {"", 1000, Kind::whole, 0, 0},
      {"items=0-10", 1000, Kind::whole, 0, 0},
      {"bytes=abc", 1000, Kind::whole, 0, 0},
      {"bytes=20-10", 1000, Kind::whole, 0, 0},
      {"bytes=-", 1000, Kind::whole, 0, 0},
      {"bytes=1-2-3", 1000, Kind::whole, 0, 0},
      {"bytes=18446744073709551616-", 1000, Kind::whole, 0, 0},
  };
  for (const Case& c : cases) {
    const ByteRange range = parse_byte_range(c.header, c.size);
    EXPECT_EQ(c.kind, range.kind) << "header: " << c.header << " size " << c.size;
    // The bounds are compared for partial results only; the zeros in the other rows are fillers.
    if (c.kind == Kind::partial) {
      EXPECT_EQ(c.first, range.first) << "header: " << c.header;
      EXPECT_EQ(c.last, range.last) << "header: " << c.header;
      EXPECT_EQ(c.last - c.first + 1, range.length()) << "header: " << c.header;
    }
  }
}

TEST(ByteRangeParse, WritesContentRange) {
  EXPECT_EQ("bytes 10-19/1000", content_range(parse_byte_range("bytes=10-19", 1000), 1000));
  EXPECT_EQ("bytes */1000", content_range(parse_byte_range("bytes=2000-", 1000), 1000));
}

}  // namespace
}  // namespace sonwick
