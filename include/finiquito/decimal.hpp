// Fixed-point decimals DECIMAL(digits, places) and the one conversion rule of
// the whole system.
//
// Conversion rule: a double or a decimal stored into a decimal with fewer
// places, or a decimal stored into an integer, is ROUNDED HALF AWAY FROM
// ZERO. A fraction short of one half by no more than a few units in the last
// place of the double counts as one half, so that binary noise does not
// decide: 1.005 (really 1.00499999999999989...) becomes 1.01, and
// 99999.99999999999 becomes 100000.
#pragma once

#include <cstdint>
#include <string>

#include "finiquito/export.h"

FINIQUITO_CXX_API_BEGIN

namespace finiquito {

// Rounds v to `places` decimals by the conversion rule and returns it in units
// of 10^-places. Throws Error when v is not finite or needs more than `digits`
// digits.
int64_t toDecimalUnits(double v, int digits, int places);

// The conversion rule applied to a double that goes into a whole number
// (DECIMAL(n,0) or an integer), without a digit limit; v must be finite and
// within +-9e15.
int64_t roundWhole(double v);

template <int Digits, int Places>
class Decimal {
  static_assert(Digits > 0 && Digits <= 18 && Places >= 0 && Places <= Digits);

 public:
  static constexpr int kDigits = Digits;
  static constexpr int kPlaces = Places;

  constexpr Decimal() = default;
  Decimal(double v) : units_(toDecimalUnits(v, Digits, Places)) {}  // NOLINT: assignment semantics
  Decimal& operator=(double v) {
    units_ = toDecimalUnits(v, Digits, Places);
    return *this;
  }

  int64_t units() const { return units_; }
  double toDouble() const { return static_cast<double>(units_) / scale(); }
  operator double() const { return toDouble(); }  // NOLINT: decimals take part in REAL arithmetic

 private:
  static constexpr double scale() {
    double s = 1;
    for (int i = 0; i < Places; ++i) s *= 10;
    return s;
  }
  int64_t units_ = 0;
};

using Amount = Decimal<15, 0>;  // money to write, a whole number
using Decimal15_2 = Decimal<15, 2>;
using Rate = Decimal<9, 2>;  // third number of a line
using Decimal7_0 = Decimal<7, 0>;
using Decimal13_0 = Decimal<13, 0>;

}  // namespace finiquito

FINIQUITO_CXX_API_END
