#!/usr/bin/python3
"""Prints what a screen reader is told about one window of a running program, read over AT-SPI.

    read-accessibility.py PID WINDOW-NAME

Writes a JSON list of the window's accessible objects, depth first: each with its depth, role and
name, its text where it has some of its own, and the states "focused" and "selected" where set.
Prints null and exits with status 1 when the program or the window is not on the bus (yet).
"""
import json
import sys

import pyatspi

# Enough for the panel; a runaway tree stops here instead of taking the test's time.
MAX_DEPTH = 40
MAX_OBJECTS = 3000
# An embedded object's place in the text of its parent.
OBJECT_CHARACTER = "\ufffc"
SHOWN_STATES = {"focused": pyatspi.STATE_FOCUSED, "selected": pyatspi.STATE_SELECTED}


def own_text(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return ""
    return text.getText(0, -1).replace(OBJECT_CHARACTER, "").strip()


def describe(accessible, depth):
    entry = {"depth": depth, "role": accessible.getRoleName(), "name": accessible.name or ""}
    text = own_text(accessible)
    if text:
        entry["text"] = text
    state = accessible.getState()
    states = [name for name, value in SHOWN_STATES.items() if state.contains(value)]
    if states:
        entry["states"] = states
    return entry


def walk(window):
    found = []
    pending = [(window, 0)]
    while pending and len(found) < MAX_OBJECTS:
        accessible, depth = pending.pop()
        if accessible is None:
            continue
        found.append(describe(accessible, depth))
        if depth < MAX_DEPTH:
            children = [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]
            pending.extend((child, depth + 1) for child in reversed(children))
    return found


def find_window(pid, name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        try:
            if app.get_process_id() != pid:
                continue
        except Exception:  # an application that went away while we asked
            continue
        for window in app:
            if window is not None and window.name == name:
                return window
    return None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    window = find_window(int(sys.argv[1]), sys.argv[2])
    if window is None:
        print("null")
        return 1
    print(json.dumps(walk(window), ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
