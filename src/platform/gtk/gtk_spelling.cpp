// Spell checking in the page's editable fields. WebKitGTK checks through
// Enchant, whose Hunspell provider reads its dictionaries (NAME.dic beside
// NAME.aff) from the user's Enchant folder and from the system's hunspell
// folders; the languages asked for are the user's that have one there.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/gtk_backend.h"
#include "platform/spelling.h"

namespace tavorin::platform::gtkbackend {

namespace {

std::vector<std::string> dictionary_folders() {
  std::vector<std::string> folders;
  const char* config = g_getenv("ENCHANT_CONFIG_DIR");
  gchar* user = config && *config
                    ? g_build_filename(config, "hunspell", nullptr)
                    : g_build_filename(g_get_user_config_dir(), "enchant", "hunspell", nullptr);
  folders.emplace_back(user);
  g_free(user);
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
    gchar* path = g_build_filename(*dir, "hunspell", nullptr);
    folders.emplace_back(path);
    g_free(path);
  }
  folders.emplace_back("/usr/share/hunspell");  // where Debian's provider looks in any case
  return folders;
}

std::vector<std::string> installed_dictionaries() {
  std::set<std::string> names;
  for (const std::string& folder : dictionary_folders()) {
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (!dir) continue;
    while (const gchar* file = g_dir_read_name(dir)) {
      if (!g_str_has_suffix(file, ".dic")) continue;
      std::string name(file, strlen(file) - 4);
      gchar* aff = g_build_filename(folder.c_str(), (name + ".aff").c_str(), nullptr);
      if (g_file_test(aff, G_FILE_TEST_IS_REGULAR)) names.insert(name);
      g_free(aff);
    }
    g_dir_close(dir);
  }
  return {names.begin(), names.end()};
}

}  // namespace

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> locale;
  for (const gchar* const* name = g_get_language_names(); *name; ++name) locale.emplace_back(*name);
  const std::vector<std::string> languages = spelling_languages(locale, installed_dictionaries());
  std::vector<const gchar*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

}  // namespace tavorin::platform::gtkbackend
