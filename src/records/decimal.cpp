#include "finiquito/decimal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "finiquito/error.hpp"
#include "i18n/translate.hpp"

namespace finiquito {

namespace {
// Rounds half away from zero; a fraction that falls short of one half by no
// more than a few units of the last place (binary noise, as in 1.005 x 100 =
// 100.49999999999999) counts as one half.
double roundHalfAway(double v) {
  const double a = std::fabs(v);
  const double whole = std::floor(a);
  const double tolerance =
      std::min(std::max(a, 1.0) * 4 * std::numeric_limits<double>::epsilon(), 0.125);
  const double r = (a - whole >= 0.5 - tolerance) ? whole + 1 : whole;
  return std::copysign(r, v);
}
}  // namespace

int64_t toDecimalUnits(double v, int digits, int places) {
  if (!std::isfinite(v)) throw DataError(tr("a computed amount is not a finite number"));
  double scaled = v * std::pow(10.0, places);
  double r = roundHalfAway(scaled);
  double limit = std::pow(10.0, digits);
  if (std::fabs(r) >= limit)
    throw DataError(trf("the amount {} does not fit DECIMAL({},{})", v, digits, places));
  return static_cast<int64_t>(r);
}

int64_t roundWhole(double v) {
  if (!std::isfinite(v)) throw DataError(tr("a computed amount is not a finite number"));
  double r = roundHalfAway(v);
  if (std::fabs(r) > 9e15) throw DataError(trf("the value {} is out of range", v));
  return static_cast<int64_t>(r);
}

}  // namespace finiquito
