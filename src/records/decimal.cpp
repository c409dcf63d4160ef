#include "finiquito/decimal.hpp"

#include <cmath>

#include <fmt/format.h>

#include "finiquito/error.hpp"

namespace finiquito {

namespace {
// Relative tolerance that absorbs the binary noise of double arithmetic.
constexpr double kTolerance = 1e-12;

double roundHalfAway(double v) {
  double nudged = v + std::copysign(std::fabs(v) * kTolerance, v);
  return std::round(nudged);  // std::round rounds halves away from zero
}
}  // namespace

int64_t toDecimalUnits(double v, int digits, int places) {
  if (!std::isfinite(v)) throw Error("a computed amount is not a finite number");
  double scaled = v * std::pow(10.0, places);
  double r = roundHalfAway(scaled);
  double limit = std::pow(10.0, digits);
  if (std::fabs(r) >= limit)
    throw Error(fmt::format("the amount {} does not fit DECIMAL({},{})", v, digits, places));
  return static_cast<int64_t>(r);
}

int64_t roundWhole(double v) {
  if (!std::isfinite(v)) throw Error("a computed amount is not a finite number");
  double r = roundHalfAway(v);
  if (std::fabs(r) > 9e15) throw Error(fmt::format("the value {} is out of range", v));
  return static_cast<int64_t>(r);
}

}  // namespace finiquito
