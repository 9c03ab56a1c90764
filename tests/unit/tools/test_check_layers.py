"""tools/check_layers.py on planted trees: each way around the layers is
refused for its own reason, and a tree that keeps to them passes."""
import importlib.util
import pathlib
import subprocess
import sys
import tempfile
import unittest

TOOL = pathlib.Path(__file__).resolve().parents[3] / "tools" / "check_layers.py"
spec = importlib.util.spec_from_file_location("check_layers", TOOL)
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)

# The headers every planted tree has, one a layer.
BASE = {
    "support/result.h": "",
    "platform/platform.h": '#include "support/result.h"\n',
    "platform/gtk/gtk_backend.h": "#include <gtk/gtk.h>\n",
    "bridge/app.h": '#include "platform/platform.h"\n',
    "families/common.h": '#include "bridge/app.h"\n',
    "shell/shell_app.h": '#include "families/common.h"\n',
}


def plant(root, files):
    for name, text in {**BASE, **files}.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


class CheckLayers(unittest.TestCase):
    def run_on(self, files):
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp) / "src"
            plant(src, files)
            return check_layers.check(src)

    def test_each_way_around_is_refused(self):
        cases = [
            # A path that climbs out of its layer, up or to a layer below.
            ("support/a.cpp", '#include "../shell/shell_app.h"', "climbs out of layer support"),
            ("bridge/a.cpp", '#include "../support/result.h"', "climbs out of layer bridge"),
            ("families/menu/a.cpp", '#include "../../shell/shell_app.h"',
             "climbs out of layer families"),
            ("platform/gtk/a.cpp", '#include "../platform.h"', "climbs out of layer platform/gtk"),
            ("platform/gtk/a.cpp", '#include "../gtk/gtk_backend.h"',
             "climbs out of layer platform/gtk"),
            ("support/a.cpp", '#include "../../outside.h"', "climbs out of layer support"),
            ("support/a.cpp", "#include <../shell/shell_app.h>", "climbs out of layer support"),
            # Resolved against the including file's folder: the GTK backend
            # from the platform interface, without a "..".
            ("platform/a.cpp", '#include "gtk/gtk_backend.h"',
             "layer platform includes platform/gtk/gtk_backend.h of layer platform/gtk"),
            # Resolved against src/, in either form.
            ("support/a.cpp", '#include "shell/shell_app.h"',
             "layer support includes shell/shell_app.h of layer shell"),
            ("bridge/a.cpp", "#include <families/common.h>",
             "layer bridge includes families/common.h of layer families"),
            # A header generated into a layer's folder is judged by it.
            ("access/a.cpp", '#include "shell/generated.h"',
             "layer access includes shell/generated.h of layer shell"),
            # Toolkit headers outside platform/gtk.
            ("bridge/a.cpp", "#include <X11/Xlib.h>", "a toolkit header outside platform/gtk"),
            ("bridge/a.cpp", "#  include <gdk/gdkx.h>", "a toolkit header outside platform/gtk"),
            ("shell/a.cpp", "#include <cairo.h>", "a toolkit header outside platform/gtk"),
            ("shell/a.cpp", "#include <cairo/cairo-xlib.h>", "a toolkit header outside platform/gtk"),
            ("families/a.cpp", "#include <pango/pangocairo.h>",
             "a toolkit header outside platform/gtk"),
            ("platform/headless/a.cpp", '#include "glib-unix.h"',
             "a toolkit header outside platform/gtk"),
            ("shell/main/a.cpp", "#include <webkit2/webkit2.h>",
             "a toolkit header outside platform/gtk"),
            # Files and targets outside every layer.
            ("loose/a.cpp", '#include "support/result.h"', "lies in no layer"),
        ]
        for name, line, reason in cases:
            with self.subTest(file=name, line=line):
                problems = self.run_on({name: line + "\n"})
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith(name), problems)
                self.assertIn(reason, problems[0])

    def test_a_tree_that_keeps_to_the_layers_passes(self):
        files = {
            "support/a.cpp": '#include "support/result.h"\n#include "result.h"\n#include <vector>\n',
            "families/menu/model.cpp": '#include "../common.h"\n#include "families/common.h"\n',
            "platform/gtk/a.cpp": ("#include <X11/Xlib.h>\n#include <gdk/gdkx.h>\n"
                                   "#include <cairo.h>\n#include <pango/pango.h>\n"
                                   '#include "gtk_backend.h"\n'
                                   '#include "platform/platform.h"\n'),
            "shell/main/tavorin.cpp": ('#include "platform/gtk/gtk_backend.h"\n'
                                       '#include "shell/shell_app.h"\n'),
            "bridge/b.cpp": ("#include <nlohmann/json.hpp>\n#include <unicode/uchar.h>\n"
                             "// #include <gtk/gtk.h> in a comment is no include\n"
                             '#include "config/build_settings.h"\n'),
        }
        self.assertEqual(self.run_on(files), [])

    def test_the_command_line_writes_the_stamp_only_when_all_is_well(self):
        for files, status in (({}, 0), ({"bridge/a.cpp": "#include <X11/Xlib.h>\n"}, 1)):
            with self.subTest(status=status), tempfile.TemporaryDirectory() as tmp:
                src, stamp = pathlib.Path(tmp) / "src", pathlib.Path(tmp) / "stamp"
                plant(src, files)
                done = subprocess.run([sys.executable, str(TOOL), str(src), str(stamp)],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(stamp.exists(), status == 0)
                self.assertEqual(bool(done.stderr), status == 1)


if __name__ == "__main__":
    unittest.main()
