/*
 * Picks the spelling dictionaries that fit the user's locales. Locale names and dictionary names
 * are both read into the same language and territory tag, so differences of case, separator or
 * encoding suffix don't matter. Locales are taken in the order given, which becomes the order of
 * the result; the result holds dictionary names as they came in, none twice, and is never empty.
 */
#include "platform/spelling.h"

#include <algorithm>
#include <optional>

namespace tavorin::platform {

namespace {

struct Tag {
  std::string language, territory;  // "de", "CH"; territory empty for a bare language
  bool operator==(const Tag&) const = default;
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// "de_CH.UTF-8@euro" -> de, CH; nothing for C, POSIX and what is no
// language tag at all. A dictionary's name goes through the same reading.
std::optional<Tag> read_tag(const std::string& name) {
  std::string stem = name.substr(0, name.find_first_of(".@"));
  std::replace(stem.begin(), stem.end(), '-', '_');
  const size_t bar = stem.find('_');
  Tag tag{stem.substr(0, bar), bar == std::string::npos ? "" : stem.substr(bar + 1)};
  // The length check is what turns away "C" (1) and "POSIX" (5).
  if (tag.language.size() < 2 || tag.language.size() > 3) return std::nullopt;
  for (char& c : tag.language) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
    c = lower(c);
  }
  if (bar != std::string::npos && tag.territory.empty()) return std::nullopt;
  for (char& c : tag.territory) c = upper(c);
  return tag;
}

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names,
                                            const std::vector<std::string>& dictionaries) {
  std::vector<std::pair<Tag, std::string>> installed;
  for (const std::string& name : dictionaries)
    if (auto tag = read_tag(name)) installed.emplace_back(*tag, name);
  // Two names can read as one tag; sorted, "de-DE" comes before "de_DE" and wins whatever order
  // they were given in.
  std::sort(installed.begin(), installed.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });

  std::vector<std::string> chosen;
  std::vector<std::string> languages;  // of the dictionaries chosen
  auto take = [&](const std::pair<Tag, std::string>& dictionary) {
    if (std::find(chosen.begin(), chosen.end(), dictionary.second) != chosen.end()) return;
    chosen.push_back(dictionary.second);
    languages.push_back(dictionary.first.language);
  };
  auto find = [&](const Tag& tag) {
    return std::find_if(installed.begin(), installed.end(),
                        [&](const auto& d) { return d.first == tag; });
  };
  for (const std::string& name : locale_names) {
    const auto tag = read_tag(name);
    if (!tag) continue;
    // A territory must match exactly: "de_AT" doesn't take de_DE. Only a bare "de" in the list
    // lets another territory in.
    if (!tag->territory.empty()) {
      if (auto it = find(*tag); it != installed.end()) take(*it);
      continue;
    }
    // After "de_CH" found its dictionary, a following "de" adds nothing.
    if (std::find(languages.begin(), languages.end(), tag->language) != languages.end()) continue;
    // For "pt" the tries are pt, pt_PT, then the first pt dictionary by name, such as pt_BR.
    std::string home = tag->language;
    for (char& c : home) c = upper(c);
    if (tag->language == "en") home = "US";
    auto it = find(*tag);
    if (it == installed.end()) it = find(Tag{tag->language, home});
    if (it == installed.end())
      it = std::find_if(installed.begin(), installed.end(),
                        [&](const auto& d) { return d.first.language == tag->language; });
    if (it != installed.end()) take(*it);
  }
  // The fallback is given without looking whether it is installed.
  if (chosen.empty()) chosen.push_back(kFallbackSpellingLanguage);
  return chosen;
}

}  // namespace tavorin::platform
