#!/usr/bin/python3
"""The main window as a screen reader hears it: the role, name and state of every control, read
through AT-SPI from the running program and checked against the dialog's template.

Starts a virtual display of its own (Xvfb; AT-SPI needs the xcb platform) and wants a session bus of
its own, on which the accessibility bus is started:
  dbus-run-session -- python3 screen_reader_test.py --program VELDRIN --template-tool export-template
--dump prints the tree as read instead of checking it."""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

pyatspi = None  # imported once the display is up

# What each kind of template control is to a screen reader.
ROLES = {
    "push button": "push button",
    "radio button": "radio button",
    "group box": "panel",
    "edit": "text",
    "combo box": "combo box",
    "text": "label",
    "picture": "image",
    "frame": "separator",
}

# An edit or a combo box has no text of its own: it is named after the text a person reads beside
# or above it (its group box when there is none). In template order.
FIELD_NAMES = [
    "Sensor:",
    "Zero:",
    "Span:",
    "Other",
    "PV Temperature:",
    'Please select COM as "Device Manager -  Ports - SiliconLab CP210x"',
    "Step3 - Temperature Modification",
]


def strip_prefix(text):
    """A control's text without its access-key marks: "&x" shows x, "&&" a literal ampersand."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "&" and i + 1 < len(text):
            i += 1
        out.append(text[i])
        i += 1
    return "".join(out)


def start_display():
    """Xvfb on a display number it picks itself (no race with other servers); returns it and its name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                               "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()  # written once the server accepts clients
    if not number:
        server.wait()
        raise SystemExit("Xvfb did not start")
    return server, ":" + number


def find_window(caption, program, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if program.poll() is not None:
            return None
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is None or app.get_process_id() != program.pid:
                    continue
                for window in app:
                    if window.name == caption and window.childCount > 0:
                        return window
            except Exception:  # an application that went away while we looked
                continue
        time.sleep(0.2)
    return None


def states(accessible):
    s = accessible.getState()
    return {name for name, state in (("checked", pyatspi.STATE_CHECKED), ("editable", pyatspi.STATE_EDITABLE), ("read-only", pyatspi.STATE_READ_ONLY),
                                      ("enabled", pyatspi.STATE_ENABLED)) if s.contains(state)}


def describe(accessible):
    return f"{accessible.getRoleName()!r} {accessible.name!r} {sorted(states(accessible))}"


def press(accessible):
    action = accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("press", "click", "toggle"):
        for i, name in enumerate(names):
            if name.lower() == wanted:
                action.doAction(i)
                return
    raise AssertionError(f"no press action among {names}")


def wait_for(condition, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def check(window, template):
    """Returns the list of mismatches between the window as read and the template."""
    faults = []
    if window.getRoleName() != "dialog":
        faults.append(f"the window reads as {window.getRoleName()!r}, expected 'dialog'")
    controls = template["controls"]
    children = [window.getChildAtIndex(i) for i in range(window.childCount)]
    if len(children) != len(controls):
        return [f"{len(children)} controls read, the template has {len(controls)}"]
    fields = iter(FIELD_NAMES)
    for index, (control, accessible) in enumerate(zip(controls, children)):
        kind = control["type"]
        where = f"control {index} ({kind} {control['text'] or control['id']!r})"
        role = accessible.getRoleName()
        if role != ROLES[kind]:
            faults.append(f"{where}: role {role!r}, expected {ROLES[kind]!r}")
        if kind in ("edit", "combo box"):
            expected_name = next(fields, None)
        elif kind in ("picture", "frame"):
            expected_name = ""
        else:
            expected_name = strip_prefix(control["text"])
        if accessible.name != expected_name:
            faults.append(f"{where}: name {accessible.name!r}, expected {expected_name!r}")
        s = states(accessible)
        if ("enabled" in s) != control["enabled"]:
            faults.append(f"{where}: enabled is {'enabled' in s}")
        if kind == "edit":
            read_only = control["read_only"]
            if read_only and "read-only" not in s:
                faults.append(f"{where}: read-only field reads as {sorted(s)}")
            if not read_only and ("editable" not in s or "read-only" in s):
                faults.append(f"{where}: editable field reads as {sorted(s)}")
        if kind == "radio button":
            # The program starts with the first choice of each group: the 3.9 mA loop test and the
            # 3.9 mA alarm current.
            if ("checked" in s) != control["first_of_group"]:
                faults.append(f"{where}: states {sorted(s)}")
    if next(fields, None) is not None:
        faults.append("fewer edits and combo boxes than names")
    return faults


def check_radio_press(window, template):
    """Choosing a radio button through the screen reader checks it and unchecks the rest of its group."""
    controls = template["controls"]
    radios = [i for i, c in enumerate(controls) if c["type"] == "radio button"]
    alarm = [i for i in radios if controls[i]["text"] == "20.8 mA"][-1]  # the alarm group's second choice
    first_of_group = max(i for i in radios if i < alarm and controls[i]["first_of_group"])
    press(window.getChildAtIndex(alarm))
    if not wait_for(lambda: "checked" in states(window.getChildAtIndex(alarm))):
        return ["the pressed radio button does not read as checked"]
    if "checked" in states(window.getChildAtIndex(first_of_group)):
        return ["the other radio button of the group still reads as checked"]
    loop_test = [i for i in radios if i < first_of_group and controls[i]["first_of_group"]]
    if not all("checked" in states(window.getChildAtIndex(i)) for i in loop_test):
        return ["a radio button of another group lost its check"]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--template-tool", required=True)
    parser.add_argument("--dump", action="store_true")
    args = parser.parse_args()

    template = json.loads(subprocess.run([args.template_tool], check=True, capture_output=True, text=True).stdout)
    display, os.environ["DISPLAY"] = start_display()
    global pyatspi
    import pyatspi as module
    pyatspi = module
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    with tempfile.TemporaryDirectory() as ports:
        env["VELDRIN_COM_DIR"] = ports  # no port of this machine is listed, let alone opened
        program = subprocess.Popen([args.program], env=env)
        try:
            window = find_window(template["caption"], program, timeout=30)
            if window is None:
                print(f"the window never appeared on the accessibility bus (program exit code {program.poll()})",
                      file=sys.stderr)
                return 1
            if args.dump:
                for i in range(window.childCount):
                    print(i, describe(window.getChildAtIndex(i)))
                return 0
            faults = check(window, template)
            if not faults:
                faults = check_radio_press(window, template)
            for fault in faults:
                print("FAIL:", fault, file=sys.stderr)
            if faults:
                for i in range(window.childCount):
                    print(i, describe(window.getChildAtIndex(i)), file=sys.stderr)
                return 1
            print(f"{window.childCount} controls read as the template says")
            return 0
        finally:
            program.terminate()
            try:
                program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
            display.terminate()
            display.wait()


if __name__ == "__main__":
    sys.exit(main())
