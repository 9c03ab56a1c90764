"""Spell checking in the page's fields, in real WebKitGTK: a misspelled word
typed into a textarea gets the engine's suggestions in its context menu, in
the user's language where a dictionary is installed for it, and in English
where none is. The menu is read through the accessibility bus."""
import json
import os
import unittest

from run_scenario import MENU_BAR_HEIGHT, ScenarioTest, write_file


# A dictionary of a few Esperanto words, installed for the user alone (where
# Enchant looks first): a language whose dictionary no test machine has.
ESPERANTO_AFF = "SET UTF-8\nTRY aeioujnrstlkmdpvgbfczh\n"
ESPERANTO_DIC = "4\nla\ngasto\nrezervo\nĉambro\n"


def install_esperanto(s):
    folder = os.path.join(s.env["XDG_CONFIG_HOME"], "enchant", "hunspell")
    os.makedirs(folder, exist_ok=True)
    write_file(os.path.join(folder, "eo.aff"), ESPERANTO_AFF)
    write_file(os.path.join(folder, "eo.dic"), ESPERANTO_DIC)


class SpellingTest(ScenarioTest):
    def menu(self, s):
        r = s.accessibility("atspi_page.py", "menu")
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def suggestions(self, s, text, word):
        """Types `text` into the notes field, right-clicks `word` in it and
        answers the context menu's items; the menu is closed again."""
        s.type_text(text)
        n = len(s.reports())
        s.key("F2")
        words = s.wait_report(lambda r: r.get("value") == text, after=n)["words"]
        at = words[word]
        s.click(at["x"], at["y"] + MENU_BAR_HEIGHT, button=3)
        items = s.poll(lambda: self.menu(s), 10, "no context menu")
        s.screenshot("menu-" + word)
        s.key("Escape")
        s.poll(lambda: self.menu(s) == [], 10, "the context menu stayed open")
        return items

    def test_suggestions_in_the_users_language_else_english(self):
        # The engine's menu for a misspelled word: its suggestions (or "No
        # Guesses Found"), Ignore and Learn Spelling, then the editing items.
        cases = (
            # (locale, prepare, text typed, word clicked, test of the suggestions)
            ({"LANGUAGE": "", "LC_ALL": "", "LANG": "C.UTF-8"}, None, "Teh guest recieve ",
             "recieve", lambda found: "receive" in found),
            # No dictionary for Japanese: English.
            ({"LANGUAGE": "ja_JP", "LANG": "C.UTF-8"}, None, "Teh guest recieve ", "recieve",
             lambda found: "receive" in found),
            # Esperanto has one: Esperanto only.
            ({"LANGUAGE": "eo", "LANG": "C.UTF-8"}, install_esperanto, "la gasto rezrevo ",
             "rezrevo", lambda found: found == ["rezervo"]),
            ({"LANGUAGE": "eo", "LANG": "C.UTF-8"}, install_esperanto, "Teh guest recieve ",
             "recieve", lambda found: found == ["No Guesses Found"]),
        )
        for env, prepare, text, word, expected in cases:
            with self.subTest(env=env, word=word):
                env = dict(env, NO_AT_BRIDGE="0")
                s = self.session("spelling", env=env, prepare=prepare,
                                 name=f"spelling-{env['LANGUAGE'] or 'C'}-{word}")
                try:
                    done = s.wait_done()
                    self.assertEqual(done, {"focused": "notes", "spellcheck": True,
                                            "done": True})
                    items = self.suggestions(s, text, word)
                    self.assertIn("Cut", items)
                    found = items[:items.index("Cut") - 2]
                    self.assertTrue(expected(found), items)
                    s.close_window()
                    self.assertEqual(s.wait_exit(), 0)
                finally:
                    s.stop()  # the next case's session takes the server's port

if __name__ == "__main__":
    unittest.main()
