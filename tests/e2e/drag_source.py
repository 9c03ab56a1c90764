#!/usr/bin/python3
"""A second X client for the event tests: a small GTK window titled
"drag-source" that offers the files named on its command line as a
text/uri-list drag, the way a file manager does. It also serves as another
window to take the focus. Runs with the system's Python and its GTK
bindings (python3-gi, gir1.2-gtk-3.0).

    /usr/bin/python3 drag_source.py FILE...

A FILE given as "hex:" and its bytes in hex is a name that is not UTF-8
(GTK takes the command line as UTF-8); one given as "uri:" and a URI is
offered as it is, as a browser offers a link dragged out of a page.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

def uri(arg):
    if arg.startswith("uri:"):
        return arg[4:]
    return GLib.filename_to_uri(bytes.fromhex(arg[4:]) if arg.startswith("hex:") else arg, None)


uris = [uri(a) for a in sys.argv[1:]]
window = Gtk.Window(title="drag-source")
window.set_default_size(300, 200)
box = Gtk.EventBox()
box.add(Gtk.Label(label="DRAG ME"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                    [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
box.connect("drag-data-get", lambda w, ctx, sel, info, t: sel.set_uris(uris))
box.connect("drag-end", lambda *a: print("drag-end", flush=True))
window.connect("destroy", Gtk.main_quit)
window.show_all()
print("ready", flush=True)
Gtk.main()
