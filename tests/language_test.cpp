// The language of what a person reads: which language the locale asks for,
// the catalogue read without any system locale, numbers, dates and amounts
// in words in each language, and translations that keep the placeholders of
// their English texts.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/app.hpp"
#include "app/words.hpp"
#include "i18n/translate.hpp"
#include "support/cases.hpp"

namespace finiquito::testing {
namespace {

// Sets the language for one test and puts English back after it.
class LanguageScope {
 public:
  // The language is shared state outside the object, so a test that left Spanish set would change
  // the texts expected by the tests after it.
  explicit LanguageScope(Language l) { setLanguage(l); }
  // Sets English rather than the language found at the start, so scopes cannot be nested: the
  // inner one would end the outer one's Spanish. It also runs when an ASSERT leaves the test
  // early.
  ~LanguageScope() { setLanguage(Language::English); }
};

TEST(Language, ChosenByTheFirstLocaleVariableThatIsSet) {
  struct Case {
    // A null pointer stands for a variable that is not set, as getenv reports it.
    const char *lcAll, *lcMessages, *lang;
    Language expected;
  };
  // The first variable with a value decides alone, in the order LC_ALL, LC_MESSAGES, LANG. Later
  // ones are not consulted even when the first names no Spanish locale, and a language without a
  // catalogue, such as French, gives English.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, Language::English},
      {nullptr, nullptr, "es_CO.UTF-8", Language::Spanish},
      {nullptr, nullptr, "es", Language::Spanish},
      {nullptr, nullptr, "en_US.UTF-8", Language::English},
      {nullptr, nullptr, "C.UTF-8", Language::English},
      {nullptr, "es_ES.UTF-8", "en_US.UTF-8", Language::Spanish},
      {"C", "es_ES.UTF-8", "es_CO.UTF-8", Language::English},  // LC_ALL first, even when it is C
      {"es_MX.UTF-8", nullptr, "en_GB.UTF-8", Language::Spanish},
      {"", "", "es_AR.UTF-8", Language::Spanish},  // an empty variable counts as not set
      {"", "en_US", "es_AR.UTF-8", Language::English},
      {nullptr, nullptr, "fr_FR.UTF-8", Language::English},
  };
  forEachCase(cases, [&](const Case& c) {
    EXPECT_EQ(languageFromLocale(c.lcAll, c.lcMessages, c.lang), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  });
  // Takes the bare code of a language. An unknown or empty code gives no value, unlike the locale
  // lookup above, which falls back to English.
  EXPECT_EQ(parseLanguage("es"), Language::Spanish);
  EXPECT_EQ(parseLanguage("en"), Language::English);
  EXPECT_FALSE(parseLanguage("fr"));
  EXPECT_FALSE(parseLanguage(""));
}

TEST(Language, SpanishCatalogueIsFoundInTheBuildTreeWithoutASystemLocale) {
  // This machine's C library has no Spanish locale: the texts come from the
  // catalogue file all the same.
  ASSERT_FALSE(catalogueFile(Language::Spanish).empty());
  // Only the end of the path is compared, since the folder before it depends on where the build
  // tree lies.
  EXPECT_NE(catalogueFile(Language::Spanish).find("es/LC_MESSAGES/finiquito.mo"),
            std::string::npos);
  {
    // The inner block ends the Spanish scope before the last two checks, which show that the
    // English texts come back.
    LanguageScope es(Language::Spanish);
    EXPECT_STREQ(tr("Total to pay"), "Neto a pagar");
    EXPECT_EQ(trf("Page {} of {}", 2, 3), "Página 2 de 3");
    // A text missing from the catalogue is returned as it was given.
    EXPECT_STREQ(tr("a text no catalogue holds"), "a text no catalogue holds");
  }
  EXPECT_STREQ(tr("Total to pay"), "Total to pay");
  EXPECT_EQ(trf("Page {} of {}", 2, 3), "Page 2 of 3");
}

TEST(Language, NumbersAndDatesInEachLanguage) {
  // The arguments are month, day, year: 7 May. Day and month differ so that swapping them would
  // show in both formats.
  const DayNumber d = DayNumber::fromMdy(5, 7, 2024);
  EXPECT_EQ(app::formatAmount(2800000, 0), "2,800,000");
  EXPECT_EQ(app::formatAmount(1234567.5, 2), "1,234,567.50");
  // An amount that rounds to zero must lose its minus sign, while -4.47 below keeps it.
  EXPECT_EQ(app::formatAmount(-0.001, 2), "0.00");
  EXPECT_EQ(app::formatDate(d), "2024-05-07");
  // Spanish holds from here to the end of the test, so the English checks have to stay above this
  // line.
  LanguageScope es(Language::Spanish);
  EXPECT_EQ(app::formatAmount(2800000, 0), "2.800.000");
  EXPECT_EQ(app::formatAmount(1234567.5, 2), "1.234.567,50");
  EXPECT_EQ(app::formatAmount(-4.47, 2), "-4,47");
  EXPECT_EQ(app::formatAmount(999, 0), "999");
  EXPECT_EQ(app::formatAmount(-0.001, 2), "0,00");
  EXPECT_EQ(app::formatDate(d), "07/05/2024");
  // A date that is not set prints as empty text.
  EXPECT_EQ(app::formatDate(DayNumber()), "");
}

TEST(AmountInWords, WorkedNumbersInSpanishAndEnglish) {
  struct Case {
    double amount;
    const char *spanish, *english;
  };
  // The Spanish cases cover its special forms. "Uno" shortens before a noun (un, veintiún), and
  // "de" appears only when the number ends in millón or billón: "dos millones de pesos" but "dos
  // millones ochocientos mil pesos". The scales differ too: 10^9 is "mil millones" against "one
  // billion", and 10^12 is "un billón" against "one trillion".
  const Case cases[] = {
      {0, "cero pesos", "zero pesos"},
      {1, "un peso", "one peso"},
      {2, "dos pesos", "two pesos"},
      {15, "quince pesos", "fifteen pesos"},
      {16, "dieciséis pesos", "sixteen pesos"},
      {21, "veintiún pesos", "twenty-one pesos"},
      {22, "veintidós pesos", "twenty-two pesos"},
      {31, "treinta y un pesos", "thirty-one pesos"},
      {99, "noventa y nueve pesos", "ninety-nine pesos"},
      {100, "cien pesos", "one hundred pesos"},
      {101, "ciento un pesos", "one hundred one pesos"},
      {115, "ciento quince pesos", "one hundred fifteen pesos"},
      {500, "quinientos pesos", "five hundred pesos"},
      {777, "setecientos setenta y siete pesos", "seven hundred seventy-seven pesos"},
      {999, "novecientos noventa y nueve pesos", "nine hundred ninety-nine pesos"},
      {1000, "mil pesos", "one thousand pesos"},
      {1001, "mil un pesos", "one thousand one pesos"},
      {2021, "dos mil veintiún pesos", "two thousand twenty-one pesos"},
      {21000, "veintiún mil pesos", "twenty-one thousand pesos"},
      {100000, "cien mil pesos", "one hundred thousand pesos"},
      {101000, "ciento un mil pesos", "one hundred one thousand pesos"},
      {999999, "novecientos noventa y nueve mil novecientos noventa y nueve pesos",
       "nine hundred ninety-nine thousand nine hundred ninety-nine pesos"},
      {1000000, "un millón de pesos", "one million pesos"},
      {1000001, "un millón un pesos", "one million one pesos"},
      {2000000, "dos millones de pesos", "two million pesos"},
      {2800000, "dos millones ochocientos mil pesos", "two million eight hundred thousand pesos"},
      {10679825, "diez millones seiscientos setenta y nueve mil ochocientos veinticinco pesos",
       "ten million six hundred seventy-nine thousand eight hundred twenty-five pesos"},
      {21000000, "veintiún millones de pesos", "twenty-one million pesos"},
      {1000000000, "mil millones de pesos", "one billion pesos"},
      {1001000000, "mil un millones de pesos", "one billion one million pesos"},
      {1000000000000, "un billón de pesos", "one trillion pesos"},
      {999999999999999,
       "novecientos noventa y nueve billones novecientos noventa y nueve mil novecientos noventa y "
       "nueve millones "
       "novecientos noventa y nueve mil novecientos noventa y nueve pesos",
       "nine hundred ninety-nine trillion nine hundred ninety-nine billion nine hundred "
       "ninety-nine million nine "
       "hundred ninety-nine thousand nine hundred ninety-nine pesos"},
      {2000000000021, "dos billones veintiún pesos", "two trillion twenty-one pesos"},
      {1500.5, "mil quinientos pesos con 50/100", "one thousand five hundred pesos and 50/100"},
      {0.07, "cero pesos con 07/100", "zero pesos and 07/100"},
      {1.005, "un peso con 01/100",
       "one peso and 01/100"},  // the conversion rule: half away from zero
      {-5000, "menos cinco mil pesos", "minus five thousand pesos"},
  };
  forEachCase(cases, [&](const Case& c) {
    // The result is optional, so a refused amount shows up as "?" and fails the comparison. The
    // language is passed in, so no LanguageScope is needed.
    EXPECT_EQ(app::amountInWords(c.amount, Language::Spanish).value_or("?"), c.spanish) << c.amount;
    EXPECT_EQ(app::amountInWords(c.amount, Language::English).value_or("?"), c.english) << c.amount;
  });
}

TEST(AmountInWords, CurrencyWordAndLimits) {
  // The currency is given as singular/plural: 1 takes the first word and 3 the second. Spaces
  // around either word are ignored.
  EXPECT_EQ(app::amountInWords(1, Language::Spanish, "dólar/dólares"), "un dólar");
  EXPECT_EQ(app::amountInWords(3, Language::Spanish, " dólar / dólares "), "tres dólares");
  EXPECT_EQ(app::amountInWords(1000000, Language::Spanish, "soles"), "un millón de soles");
  EXPECT_EQ(app::amountInWords(2, Language::English, "pesos"), "two pesos");
  EXPECT_EQ(app::amountInWords(7, Language::Spanish, "   "), "siete pesos");  // blank: pesos
  // Amounts from 10^15 up, of either sign, give no value, as do NaN and infinity. The largest
  // amount in the table above, 999,999,999,999,999, is the last whole one accepted.
  EXPECT_FALSE(app::amountInWords(1e15, Language::Spanish));
  EXPECT_FALSE(app::amountInWords(-1e15, Language::English));
  EXPECT_FALSE(app::amountInWords(std::numeric_limits<double>::quiet_NaN(), Language::Spanish));
  EXPECT_FALSE(app::amountInWords(std::numeric_limits<double>::infinity(), Language::Spanish));
  EXPECT_EQ(app::numberInWords(21, Language::Spanish),
            "veintiuno");  // read alone, not before a noun
  EXPECT_EQ(app::numberInWords(101, Language::Spanish), "ciento uno");
  // A negative number gives no value here, whereas amountInWords writes it with "menos" or
  // "minus".
  EXPECT_FALSE(app::numberInWords(-1, Language::Spanish));
}

// The {} placeholders of a text, in order.
std::vector<std::string> placeholders(const std::string& text) {
  std::vector<std::string> r;
  // Matches a pair of braces with no brace between them, so both {} and a form with a format
  // inside, such as {:.2f}, are found. It is static so that the pattern is compiled once.
  static const std::regex kPlaceholder(R"(\{[^{}]*\})");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPlaceholder);
       it != std::sregex_iterator(); ++it)
    r.push_back(it->str());
  return r;
}

// The entries of a .po file: the English text and its translations (one, or
// one per plural form), the quoted pieces joined and the escapes read.
struct PoEntry {
  // Empty for the header entry of the file, which the placeholder test skips.
  std::string english;
  std::vector<std::string> translations;
};
// Reads line by line and keeps a pointer to the text that a following quoted line continues. A
// file that cannot be opened gives an empty list, which the caller has to check.
std::vector<PoEntry> poEntries(const std::string& path) {
  std::ifstream in(path);
  std::vector<PoEntry> entries;
  // Points into an element of the vector, which may move when it grows. Each branch that adds an
  // element therefore sets the pointer again before it is used.
  std::string line, *into = nullptr;
  auto unquote = [](const std::string& s) {
    std::string r;
    // Copies from after the first quote up to the last character, which is taken to be the closing
    // quote, so a line must not end in spaces.
    for (size_t i = s.find('"') + 1; i + 1 < s.size(); ++i) {
      // The bound makes sure that the escaped character lies before the closing quote.
      if (s[i] == '\\' && i + 2 < s.size()) {
        ++i;
        // Reads \n and \t as control characters. After any other backslash the character itself is
        // kept, so \" gives a plain quote.
        r.push_back(s[i] == 'n' ? '\n' : s[i] == 't' ? '\t' : s[i]);
      } else {
        r.push_back(s[i]);
      }
    }
    return r;
  };
  while (std::getline(in, line)) {
    // The space after the keyword matters: it keeps msgid_plural out, which would otherwise start
    // an entry of its own.
    if (line.rfind("msgid ", 0) == 0) {
      entries.emplace_back();
      into = &entries.back().english;
      *into = unquote(line);
    } else if (line.rfind("msgstr", 0) == 0 && !entries.empty()) {
      // Covers msgstr as well as msgstr[0] and msgstr[1], so each plural form becomes one
      // translation of the same entry.
      entries.back().translations.push_back(unquote(line));
      into = &entries.back().translations.back();
    } else if (line.rfind("\"", 0) == 0 && into) {
      *into += unquote(line);
    } else {
      // Comments, blank lines and msgid_plural end the current text. Quoted lines that continue a
      // msgid_plural are then skipped instead of being joined to the English text.
      into = nullptr;
    }
  }
  return entries;
}

TEST(Language, EverySpanishTextKeepsThePlaceholdersOfItsEnglishText) {
  const auto entries = poEntries(FINIQUITO_SOURCE_DIR "/po/es.po");
  // Without this check a missing or unread catalogue would leave the loop with nothing to compare,
  // and the test would pass.
  ASSERT_GT(entries.size(), 100u);
  for (const PoEntry& e : entries) {
    if (e.english.empty()) continue;  // the header
    ASSERT_FALSE(e.translations.empty()) << e.english;
    for (const std::string& spanish : e.translations) {
      EXPECT_FALSE(spanish.empty()) << "not translated: " << e.english;
      // An untranslated text is reported once, without a second failure about its placeholders.
      if (!spanish.empty()) {
        // The lists are compared in order, and every plural form is held against the singular
        // English text. A translation that drops a {} or changes the format inside one fails.
        EXPECT_EQ(placeholders(spanish), placeholders(e.english)) << e.english << "\n" << spanish;
      }
    }
  }
}

}  // namespace
}  // namespace finiquito::testing
