"""The link opener's commands: under a test table that grants them (the
test-only host), and refused by the product's own table."""

import json
import os
import unittest
import urllib.parse

from run_scenario import ScenarioTest, err, ok, system_python

HERE = os.path.dirname(os.path.abspath(__file__))
FILE_MANAGER = os.path.join(HERE, "file_manager.py")
ROOM = "https://example.com/rooms/12?view=full&lang=nl#photos"


def file_url(path):
    return "file://" + urllib.parse.quote(path, safe="/!$&'()*+,;=:@~")


def make_files(session):
    """HOME/files/{room-12.txt, .notes, photo 1.jpg, sub/deeper.txt},
    HOME/secret.txt, HOME/files/escape -> ../secret.txt, HOME/link-to-files -> files."""
    home = session.path("home")
    files = os.path.join(home, "files")
    os.makedirs(os.path.join(files, "sub"))
    for name in ("room-12.txt", ".notes", "photo 1.jpg", "sub/deeper.txt"):
        with open(os.path.join(files, name), "w") as f:
            f.write("booking\n")
    with open(os.path.join(home, "secret.txt"), "w") as f:
        f.write("secret\n")
    os.symlink("../secret.txt", os.path.join(files, "escape"))
    os.symlink("files", os.path.join(home, "link-to-files"))


class OpenerGrantedTest(ScenarioTest):
    binary_variable = "TAVORIN_E2E_TEST_HOST"

    def check_answers(self, s, answers, home):
        refused_path = lambda p, suffix="": err(f"Not allowed to open path {p}{suffix}")
        self.assertEqual(answers, {
            "url": ok(None),
            "url_with_program": err(f"Not allowed to open url {ROOM} with firefox"),
            "url_in_app_browser": ok(None),
            "url_upper_case_scheme": err("Not allowed to open url HTTPS://example.com/rooms/12"),
            "url_ftp": err("Not allowed to open url ftp://example.com/rooms.csv"),
            "url_missing": err("invalid args `url` for command `open_url`: "
                               "command open_url missing required key url"),
            "path": ok(None),
            "path_with_program": refused_path(f"{home}/files/room-12.txt", " with gedit"),
            "path_hidden": refused_path(f"{home}/files/.notes"),
            "path_outside": refused_path(f"{home}/secret.txt"),
            "path_dot_dot": refused_path(f"{home}/files/../secret.txt"),
            "path_link_out": refused_path(f"{home}/files/escape"),
            "path_deeper": refused_path(f"{home}/files/sub/deeper.txt"),
            "reveal": ok(None),
            "reveal_missing": err("No such file or directory"),
        })
        # Both admitted URLs reached the user's browser whole, through
        # xdg-open; the admitted file went to its handler.
        self.assertEqual(s.wait_handed_to("browser", 2), [ROOM, ROOM])
        room = f"{home}/files/room-12.txt"
        s.wait_handed_to("other")
        self.assertEqual(s.launches()[:3], [["xdg-open", ROOM], ["xdg-open", ROOM],
                                            ["xdg-open", room]])

    def test_granted_commands_open_admitted_urls_and_paths_and_reveal_in_the_file_manager(self):
        shown = []

        def prepare(s):
            make_files(s)
            shown.append(s.path("file-manager.jsonl"))
            _, line = s.spawn("file-manager", [system_python(), FILE_MANAGER, shown[0]],
                              ready_line=True)
            self.assertEqual(line, "ready")

        s = self.session("opener_granted", prepare=prepare)
        done = s.wait_done()
        home = done["home"]
        self.assertEqual(home, s.path("home"))
        self.check_answers(s, done["answers"], home)
        s.settle()
        # Exactly one request reached the file manager: the canonical file
        # URLs of both items (the second through a link to the folder).
        with open(shown[0]) as f:
            calls = [json.loads(line) for line in f]
        self.assertEqual(calls, [{"method": "ShowItems", "startup_id": "",
                                  "uris": [file_url(f"{home}/files/room-12.txt"),
                                           file_url(f"{home}/files/photo 1.jpg")]}])
        self.assertEqual(len(s.launches()), 3)
        self.assertEqual(s.handed_to("other"), [f"{home}/files/room-12.txt"])
        s.close_window()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(s.stderr(), "")

    def test_without_a_file_manager_reveal_opens_the_containing_folder(self):
        s = self.session("opener_granted", prepare=make_files)
        done = s.wait_done()
        home = done["home"]
        self.check_answers(s, done["answers"], home)
        s.settle()
        # Both items sit in one folder, opened once; the failed reveal opened
        # nothing.
        self.assertEqual(s.launches()[3:], [["xdg-open", f"{home}/files"]])
        self.assertEqual(s.handed_to("other"), [f"{home}/files/room-12.txt", f"{home}/files"])


class OpenerRefusedTest(ScenarioTest):
    def test_the_product_table_refuses_every_opener_command_and_links_still_open(self):
        s = self.session("opener_refused")
        done = s.wait_done()
        self.assertEqual(done["answers"], {
            command: err(f"Command plugin:opener|{command} not allowed by ACL")
            for command in ("open_url", "open_path", "reveal_item_in_dir")})
        s.settle()
        self.assertEqual(s.opened(), [])
        # No link-interception script stands between a target=_blank link and
        # the new-window policy: the click opens the user's browser.
        s.click()
        self.assertEqual(s.wait_handed_to("browser"),
                         ["https://example.org/rooms/14?view=map#street"])
        s.wait_report({"clicked": True, "trusted": True})
        self.assertEqual(s.launches(), [["xdg-open", "https://example.org/rooms/14?view=map#street"]])
        self.assertEqual(s.hits().get("/"), 1)
        self.assertEqual(len(s.client_windows()), 1)


if __name__ == "__main__":
    unittest.main()
