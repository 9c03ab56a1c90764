#pragma once
// Which languages the spelling of the page's fields is checked in.

#include <string>
#include <vector>

namespace tavorin::platform {

// The language checked when none of the user's has a dictionary.
inline constexpr const char* kFallbackSpellingLanguage = "en_US";

// The user's languages, as the locale names them (most preferred first, with
// codeset and modifier variants, as g_get_language_names lists them: "de_CH.UTF-8",
// "de_CH", "de", "C"), each matched to an installed dictionary ("de_DE",
// "en_US", "fr"; matched without regard to case or to "-" for "_"), in the
// user's order and each once. A name with a territory takes only that
// territory's dictionary; a bare language takes its own dictionary, else the
// language's home variant ("de_DE" for "de", "en_US" for "en"), else the first
// of that language, unless one of that language was already taken. When none
// matches, the fallback language alone.
std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names,
                                            const std::vector<std::string>& dictionaries);

}  // namespace tavorin::platform
