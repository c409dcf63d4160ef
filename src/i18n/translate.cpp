#include "i18n/translate.hpp"

#include <dlfcn.h>

#include <atomic>
#include <boost/locale/gnu_gettext.hpp>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <mutex>

namespace finiquito {

namespace {

std::atomic<Language> gLanguage{Language::English};

const char* kDomain = "finiquito";

// One catalogue per language, read once when first needed and kept for the
// life of the process (the texts it hands out point into it).
struct Catalogue {
  std::once_flag loaded;
  std::string file;
  // The catalogue is a facet, owned by a locale object of its own (the
  // locale of the process is not touched).
  std::locale holder;
  const boost::locale::message_format<char>* messages = nullptr;
  int domain = 0;
};

Catalogue& catalogueOf(Language language) {
  static Catalogue spanish;
  static Catalogue none;
  return language == Language::Spanish ? spanish : none;
}

// The folder of the file that holds this library.
std::filesystem::path libraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&libraryFolder), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) return {};
  return p.parent_path();
}

std::string catalogueIn(const std::string& folder, Language language) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::path(folder) / languageCode(language) / "LC_MESSAGES" /
                            (std::string(kDomain) + ".mo");
  return std::filesystem::is_regular_file(p, ec) ? p.string() : std::string();
}

const Catalogue* loaded(Language language) {
  if (language == Language::English) return nullptr;
  Catalogue& c = catalogueOf(language);
  std::call_once(c.loaded, [&] {
    for (const std::string& folder : catalogueFolders()) {
      std::string file = catalogueIn(folder, language);
      if (file.empty()) continue;
      try {
        boost::locale::gnu_gettext::messages_info info;
        info.language = languageCode(language);
        info.encoding = "UTF-8";
        info.paths = {folder};
        info.domains = {boost::locale::gnu_gettext::messages_info::domain(kDomain)};
        boost::locale::message_format<char>* facet =
            boost::locale::gnu_gettext::create_messages_facet<char>(info);
        if (facet) {
          c.holder = std::locale(std::locale::classic(), facet);
          c.messages = facet;
          c.domain = facet->domain(kDomain);
          c.file = file;
          return;
        }
      } catch (const std::exception&) {
        // A damaged catalogue: try the next folder, else keep the English texts.
        c.messages = nullptr;
      }
    }
  });
  return c.messages ? &c : nullptr;
}

bool startsWith(std::string_view value, std::string_view prefix) {
  return value.size() >= prefix.size() && value.substr(0, prefix.size()) == prefix;
}

}  // namespace

void setLanguage(Language language) {
  gLanguage.store(language, std::memory_order_relaxed);
}
Language currentLanguage() {
  return gLanguage.load(std::memory_order_relaxed);
}

std::optional<Language> parseLanguage(std::string_view code) {
  if (code == "es" || code == "ES") return Language::Spanish;
  if (code == "en" || code == "EN") return Language::English;
  return std::nullopt;
}

const char* languageCode(Language language) {
  return language == Language::Spanish ? "es" : "en";
}

Language languageFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* v : {lcAll, lcMessages, lang}) {
    if (!v || !*v) continue;
    return startsWith(v, "es") ? Language::Spanish : Language::English;
  }
  return Language::English;
}

Language languageFromEnvironment() {
  return languageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

const char* tr(const char* english) {
  const Catalogue* c = loaded(currentLanguage());
  if (!c) return english;
  const char* t = c->messages->get(c->domain, nullptr, english);
  return t && *t ? t : english;
}

const char* trn(const char* singular, const char* plural, long n) {
  const Catalogue* c = loaded(currentLanguage());
  if (c) {
    const char* t =
        c->messages->get(c->domain, nullptr, singular, static_cast<int>(n > 1000000 ? 1000000 : n));
    if (t && *t) return t;
  }
  return n == 1 ? singular : plural;
}

std::vector<std::string> catalogueFolders() {
  std::vector<std::string> folders;
  if (const char* dir = std::getenv("FINIQUITO_LOCALEDIR"); dir && *dir) folders.emplace_back(dir);
  const std::filesystem::path lib = libraryFolder();
  if (!lib.empty()) {
    folders.push_back((lib / "locale").string());  // the build tree
    folders.push_back(
        (lib.parent_path() / "locale").string());  // a program in a folder of the build tree
    folders.push_back((lib / FINIQUITO_LIB_TO_LOCALEDIR)
                          .lexically_normal()
                          .string());  // an installed copy, moved or not
    // The same from the program's folder, when the library is linked into
    // it (the static library).
    folders.push_back((lib / FINIQUITO_BIN_TO_LOCALEDIR).lexically_normal().string());
  }
  folders.emplace_back(FINIQUITO_INSTALL_LOCALEDIR);
  return folders;
}

std::string catalogueFile(Language language) {
  const Catalogue* c = loaded(language);
  return c ? c->file : std::string();
}

}  // namespace finiquito
