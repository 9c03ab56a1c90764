/*
 * Runs spelling_languages over a table of locale names and installed dictionaries and compares
 * each result exactly, order included. Both inputs come from the row, so the machine's own locale
 * and dictionaries play no part. The rows pin the order of preference: a dictionary for the named
 * territory, then one for the language as a whole, and en_US when no language matches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/spelling.h"

using namespace tavorin::platform;

namespace {

using Names = std::vector<std::string>;

TEST(SpellingLanguages, TheUsersLanguagesThatHaveADictionaryElseEnglish) {
  struct Case {
    const char* name;
    Names locale, dictionaries, languages;
  };
  // Names de_DE ahead of de_AT, so the de_AT row shows that an exact territory wins whatever the
  // position in the list.
  const Names debian = {"en_US", "de_DE", "de_AT", "fr", "pt_BR", "pt_PT"};
  // Where no home variant exists, the choice goes by name and not by position: es_CL gets es_AR
  // although es_MX is listed first. A match returns the dictionary's own spelling, so EN-us yields
  // en_us.
  const Case cases[] = {
      {"a plain locale", {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, debian, {"de_DE"}},
      {"C falls back to English", {"C.UTF-8", "C"}, debian, {"en_US"}},
      {"POSIX and nothing at all", {"POSIX"}, {}, {"en_US"}},
      {"no dictionary for the locale", {"ja_JP.UTF-8", "ja_JP", "ja", "C"}, debian, {"en_US"}},
      {"English even with no dictionary installed", {"ja_JP", "ja"}, {}, {"en_US"}},
      {"another territory: the home variant",
       {"de_CH.UTF-8", "de_CH", "de", "C"},
       debian,
       {"de_DE"}},
      {"a territory of its own wins over the home variant",
       {"de_AT.UTF-8@euro", "de_AT@euro", "de_AT", "de", "C"},
       debian,
       {"de_AT"}},
      {"a bare language's own dictionary", {"fr_CA", "fr", "C"}, debian, {"fr"}},
      {"no home variant: the first of the language",
       {"es_CL", "es"},
       {"es_MX", "es_AR"},
       {"es_AR"}},
      {"English's home is the United States",
       {"en_IN", "en"},
       {"en_GB", "en_US", "en_AU"},
       {"en_US"}},
      {"several languages, in the user's order, each once",
       {"fr_FR", "fr", "de_DE", "de", "en_US", "en", "C"},
       debian,
       {"fr", "de_DE", "en_US"}},
      {"a language without a dictionary is left out",
       {"ja", "pt_BR", "pt", "en"},
       debian,
       {"pt_BR", "en_US"}},
      {"two territories of one language asked for by name",
       {"pt_BR", "pt_PT", "pt"},
       debian,
       {"pt_BR", "pt_PT"}},
      {"case and hyphens do not matter", {"EN-us"}, {"en_us"}, {"en_us"}},
      {"what is no language tag is skipped",
       {"", "_", "x", "de_", "1234", "de_DE"},
       {"", "_DE", "de_DE", "de_DE_frami"},
       {"de_DE"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(spelling_languages(c.locale, c.dictionaries), c.languages) << c.name;
}

}  // namespace
