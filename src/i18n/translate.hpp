// The language of everything a person reads: the statements, the summaries
// and the texts of the command line. The English texts are the keys of the catalogues (po/*.po,
// compiled to .mo files installed with the program); a text the catalogue
// does not translate is shown as it is. The messages of the settlement rules
// are never translated.
//
// The catalogues are read without the system's locales: the process locale
// is never changed.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace finiquito {

enum class Language { English, Spanish };

// The language of the process (English until set).
void setLanguage(Language language);
Language currentLanguage();

// "es" or "en"; nullopt for anything else.
std::optional<Language> parseLanguage(std::string_view code);
const char* languageCode(Language language);
// The language the locale variables ask for: the first of LC_ALL, LC_MESSAGES
// and LANG that is set and not empty; a value starting with "es" is Spanish,
// anything else (or none) English.
Language languageFromLocale(const char* lcAll, const char* lcMessages, const char* lang);
Language languageFromEnvironment();

// Marks a text for the catalogues where it is translated later, by tr().
constexpr const char* N_(const char* english) {
  return english;
}

// The text in the current language.
const char* tr(const char* english);
// The singular or plural form for n, in the current language.
const char* trn(const char* singular, const char* plural, long n);

// A translated format: the English format's arguments ({} placeholders) in
// the translated text. A translation whose placeholders do not fit its
// arguments falls back to the English form rather than lose the message.
template <class... Args>
std::string trf(const char* english, Args&&... args) {
  try {
    return fmt::format(fmt::runtime(tr(english)), args...);
  } catch (const fmt::format_error&) {
    return fmt::format(fmt::runtime(english), args...);
  }
}
template <class... Args>
std::string trnf(const char* singular, const char* plural, long n, Args&&... args) {
  try {
    return fmt::format(fmt::runtime(trn(singular, plural, n)), args...);
  } catch (const fmt::format_error&) {
    return fmt::format(fmt::runtime(n == 1 ? singular : plural), args...);
  }
}

// The folders searched for the catalogues, in order, and the catalogue file
// found for a language ("" when none: its texts stay English).
std::vector<std::string> catalogueFolders();
std::string catalogueFile(Language language);

}  // namespace finiquito
