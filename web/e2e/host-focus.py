"""Reads which element of the desktop host's page has the keyboard focus, over the
accessibility bus (AT-SPI), as a screen reader would. The host end-to-end scenario types
into the host window with xdotool and uses this to know where the next keys go.

Run it in the host's session bus with the application name as its argument. Each line on
standard input asks once; each answer is one line of JSON: {"role": ..., "name": ...} for
the focused element, or {} when nothing in the page has the focus or the page is not there
yet.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

APP = sys.argv[1]
FOCUSED = Atspi.MatchRule.new(
    Atspi.StateSet.new([Atspi.StateType.FOCUSED]),
    Atspi.CollectionMatchType.ALL,
    {},
    Atspi.CollectionMatchType.NONE,
    [],
    Atspi.CollectionMatchType.NONE,
    [],
    Atspi.CollectionMatchType.NONE,
    False,
)


def find_document(node, depth=0):
    """The web page inside the window: the first web document below the application."""
    if node.get_role() == Atspi.Role.DOCUMENT_WEB:
        return node
    if depth >= 12:
        return None
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        found = child and find_document(child, depth + 1)
        if found:
            return found
    return None


def find_page():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app and app.get_name() == APP:
            return find_document(app)
    return None


page = None
for _ in sys.stdin:
    answer = {}
    try:
        if page is None:
            page = find_page()
        if page is not None:
            matches = Atspi.Collection.get_matches(page, FOCUSED, Atspi.CollectionSortOrder.CANONICAL, 1, True)
            if matches:
                answer = {"role": matches[0].get_role_name(), "name": matches[0].get_name()}
            else:  # perhaps a page the web view has since replaced: look again next time
                page = None
    except Exception as error:  # the page went away or is being replaced: look it up again
        page = None
        answer = {"error": str(error)}
    print(json.dumps(answer), flush=True)
