/*
 * Spells whole numbers and money amounts in Spanish or English. A number is cut into groups that
 * small helpers word from the largest down: three digits each in English, six in Spanish, split
 * again at the thousand. The two public functions check the range first, since the helpers index
 * their tables without checks of their own. An amount first becomes a whole count of cents, so
 * that rounding carries into the units before any word is chosen.
 */
#include "app/words.hpp"

#include <cmath>

#include "finiquito/decimal.hpp"
#include "finiquito/text.hpp"

namespace finiquito::app {

namespace {

// --- Spanish -----------------------------------------------------------------

const char* const kSpanishUpTo29[] = {
    "cero",         "uno",         "dos",        "tres",        "cuatro",     "cinco",
    "seis",         "siete",       "ocho",       "nueve",       "diez",       "once",
    "doce",         "trece",       "catorce",    "quince",      "dieciséis",  "diecisiete",
    "dieciocho",    "diecinueve",  "veinte",     "veintiuno",   "veintidós",  "veintitrés",
    "veinticuatro", "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve"};
// Indexed by the tens digit; the first three stay empty because numbers below 30 come whole from
// the table above.
const char* const kSpanishTens[] = {"",          "",        "",        "treinta", "cuarenta",
                                    "cincuenta", "sesenta", "setenta", "ochenta", "noventa"};
const char* const kSpanishHundreds[] = {
    "",           "ciento",      "doscientos",  "trescientos", "cuatrocientos",
    "quinientos", "seiscientos", "setecientos", "ochocientos", "novecientos"};

// 1 .. 999. `beforeNoun`: the form before a noun (mil, millones, the
// currency): "un", "veintiún", "treinta y un" for a final one.
std::string spanishUpTo999(int n, bool beforeNoun) {
  std::string r;
  const int hundreds = n / 100, rest = n % 100;
  // 100 alone is "cien"; 101 to 199 take "ciento" from the table.
  if (hundreds > 0) r = n == 100 ? "cien" : kSpanishHundreds[hundreds];
  if (rest == 0) return r;
  if (!r.empty()) r += ' ';
  if (rest < 30) {
    if (beforeNoun && rest == 1)
      r += "un";
    else if (beforeNoun && rest == 21)
      r += "veintiún";
    else
      r += kSpanishUpTo29[rest];
  } else {
    // From 30 on, tens and units are separate words: 31 gives "treinta y uno" alone, "treinta y
    // un" before a noun, and 40 just "cuarenta".
    r += kSpanishTens[rest / 10];
    if (rest % 10 != 0)
      r += std::string(" y ") + (beforeNoun && rest % 10 == 1 ? "un" : kSpanishUpTo29[rest % 10]);
  }
  return r;
}

// 1 .. 999,999: "mil" alone for one thousand.
std::string spanishUpTo999999(int n, bool beforeNoun) {
  // The thousands stand before "mil" and so take the noun form whatever the caller asked;
  // `beforeNoun` governs the last three digits alone. 21,021 read alone is "veintiún mil
  // veintiuno".
  const int thousands = n / 1000, rest = n % 1000;
  std::string r;
  if (thousands == 1)
    r = "mil";
  else if (thousands > 1)
    r = spanishUpTo999(thousands, true) + " mil";
  if (rest > 0) r += (r.empty() ? "" : " ") + spanishUpTo999(rest, beforeNoun);
  return r;
}

std::string spanish(int64_t n, bool beforeNoun) {
  if (n == 0) return "cero";
  // 3,000,000,000 leaves 3000 in `millions` and reads "tres mil millones". With n up to
  // kLargestInWords, `billions` is at most 999, so the cast to int below loses nothing.
  const int64_t billions = n / 1'000'000'000'000;  // billones: a million millions
  const int millions = static_cast<int>(n / 1'000'000 % 1'000'000);
  const int rest = static_cast<int>(n % 1'000'000);
  std::string r;
  auto add = [&r](const std::string& part) { r += (r.empty() ? "" : " ") + part; };
  if (billions > 0)
    add(billions == 1 ? std::string("un billón")
                      : spanishUpTo999999(static_cast<int>(billions), true) + " billones");
  if (millions > 0)
    add(millions == 1 ? std::string("un millón") : spanishUpTo999999(millions, true) + " millones");
  if (rest > 0) add(spanishUpTo999999(rest, beforeNoun));
  return r;
}

// --- English -----------------------------------------------------------------

const char* const kEnglishUpTo19[] = {"zero",    "one",     "two",       "three",    "four",
                                      "five",    "six",     "seven",     "eight",    "nine",
                                      "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                      "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
const char* const kEnglishTens[] = {"",      "",      "twenty",  "thirty", "forty",
                                    "fifty", "sixty", "seventy", "eighty", "ninety"};

std::string englishUpTo999(int n) {
  std::string r;
  if (n >= 100) r = std::string(kEnglishUpTo19[n / 100]) + " hundred";
  const int rest = n % 100;
  if (rest == 0) return r;
  if (!r.empty()) r += ' ';
  if (rest < 20) return r + kEnglishUpTo19[rest];
  r += kEnglishTens[rest / 10];
  if (rest % 10 != 0) r += std::string("-") + kEnglishUpTo19[rest % 10];
  return r;
}

std::string english(int64_t n) {
  if (n == 0) return "zero";
  static const char* const kScales[] = {"", " thousand", " million", " billion", " trillion"};
  int groups[5] = {};
  // Lowest group first: 1,000,021 gives 21, 0, 1 and reads "one million twenty-one", the zero
  // group dropping its scale word too. Five groups cover the 15 digits of kLargestInWords.
  for (int i = 0; i < 5; ++i, n /= 1000) groups[i] = static_cast<int>(n % 1000);
  std::string r;
  for (int i = 4; i >= 0; --i)
    if (groups[i] > 0) r += (r.empty() ? "" : " ") + englishUpTo999(groups[i]) + kScales[i];
  return r;
}

}  // namespace

std::optional<std::string> numberInWords(int64_t n, Language language) {
  if (n < 0 || n > kLargestInWords) return std::nullopt;
  return language == Language::Spanish ? spanish(n, false) : english(n);
}

std::optional<std::string> amountInWords(double amount, Language language,
                                         std::string_view currency) {
  // NaN compares false with everything, so isfinite has to reject it. The limit is 10^15, so a
  // fraction above the largest whole number still reaches the rounding.
  if (!std::isfinite(amount) || std::fabs(amount) >= static_cast<double>(kLargestInWords) + 1)
    return std::nullopt;
  // Cents by the conversion rule while a double still holds them; above
  // 10^13 it does not, and the amount is rounded to whole units.
  const double magnitude = std::fabs(amount);
  const int64_t cents =
      magnitude < 1e13 ? toDecimalUnits(magnitude, 18, 2) : roundWhole(magnitude) * 100;
  const int64_t whole = cents / 100, fraction = cents % 100;
  // Rounding can carry an amount just under 10^15 up to it, past the first test.
  if (whole > kLargestInWords) return std::nullopt;
  const bool spanishWords = language == Language::Spanish;

  std::string singular, plural;
  currency = rtrim(currency);
  while (!currency.empty() && currency.front() == ' ') currency.remove_prefix(1);
  if (currency.empty()) {
    singular = "peso";
    plural = "pesos";
  } else if (size_t slash = currency.find('/'); slash != std::string_view::npos) {
    singular = std::string(rtrim(currency.substr(0, slash)));
    plural = std::string(currency.substr(slash + 1));
    while (!plural.empty() && plural.front() == ' ') plural.erase(0, 1);
  } else {
    singular = plural = std::string(currency);
  }

  std::string r;
  // The sign follows the rounded cents: an amount such as -0.001 that rounds to zero gets no minus
  // word.
  if (cents > 0 && amount < 0) r = spanishWords ? "menos " : "minus ";
  if (spanishWords) {
    r += spanish(whole, true);
    // Whole millions take "de" before the noun: "un millón de pesos".
    if (whole >= 1'000'000 && whole % 1'000'000 == 0) r += " de";
  } else {
    r += english(whole);
  }
  r += ' ';
  // The singular depends on the whole part alone: 1.50 is "un peso con 50/100", 0.50 "cero pesos
  // con 50/100".
  r += whole == 1 ? singular : plural;
  if (fraction > 0) r += fmt::format(" {} {:02}/100", spanishWords ? "con" : "and", fraction);
  return r;
}

}  // namespace finiquito::app
