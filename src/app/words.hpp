// Amounts written out in words, as a statement or a cheque shows the sum to
// pay: "diez millones seiscientos setenta y nueve mil ochocientos veinticinco
// pesos", "ten million six hundred seventy-nine thousand eight hundred
// twenty-five pesos".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/translate.hpp"

namespace finiquito::app {

// The largest whole number written in words: 999,999,999,999,999.
constexpr int64_t kLargestInWords = 999'999'999'999'999;

// A whole number 0 .. kLargestInWords in words, as a number read alone
// ("veintiuno", "twenty-one"). nullopt outside that range.
std::optional<std::string> numberInWords(int64_t n, Language language);

// An amount of money in words with its currency word: the whole units, the
// cents (rounded by the conversion rule) as "con 50/100" / "and 50/100", a
// negative amount with "menos" / "minus". `currency` is the plural word
// ("pesos", the default when blank) or "singular/plural" ("dólar/dólares");
// the default "pesos" has the singular "peso". Spanish numbers take the form
// they have before a noun ("un peso", "veintiún pesos") and "de" after whole
// millions ("un millón de pesos"). nullopt when the amount is not finite or
// its whole part is larger than kLargestInWords.
std::optional<std::string> amountInWords(double amount, Language language,
                                         std::string_view currency = "");

}  // namespace finiquito::app
