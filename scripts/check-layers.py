#!/usr/bin/env python3
"""Fails when an #include runs against the layers of the program.

Each folder of the product may include its own headers, the standard library and the folders its
rule allows; nothing else. Qt headers are allowed only in the window layer and in the tools and tests
that drive the window. `--self-test` checks that the rules catch what they must.
"""
import pathlib
import re
import subprocess
import sys

# Folder -> folders of the project it may include (its own is always allowed), or single headers of
# another folder ("config/json_outline.h"). "std_only" means that
# only headers of the standard library may be included with <...>, besides the libraries named in
# "libraries" (by the folder of their headers, or by the name a top-level header starts with:
# "hpdf" for <hpdf.h> and <hpdf_doc.h>, "png" for <png.h>).
RULES = {
    "transmitter": {"allow": [], "std_only": True},
    "check": {"allow": [], "std_only": True},
    # The certificate: the check's data into a PDF through libharu; <windows.h> finds the fonts' folders.
    "report": {"allow": ["check"], "std_only": True, "libraries": ["hpdf", "windows"]},
    "trend": {"allow": [], "std_only": True, "libraries": ["fmt", "png"]},
    "diag": {"allow": [], "std_only": False},
    "serial": {"allow": ["platform/winapi", "diag"], "std_only": False},
    "platform/winapi": {"allow": ["diag"], "std_only": False},
    "platform/ui": {"allow": ["platform/winapi"], "std_only": False},
    "res": {"allow": ["platform/ui", "platform/winapi"], "std_only": False},
    "platform/files": {"allow": [], "std_only": False},
    "config": {"allow": ["transmitter", "platform/files"], "std_only": False},
    "records": {"allow": ["check", "platform/files"], "std_only": False},
    # The reference instrument's SCPI client: its port through the Windows calls, its profiles read with
    # the JSON outline of config/ (json_outline.h only: nothing of the transmitter's settings).
    "reference": {"allow": ["platform/winapi", "diag", "config/json_outline.h"], "std_only": False},
    "cli": {"allow": ["transmitter", "check", "report", "records", "trend", "serial", "platform/winapi",
                    "platform/files", "diag", "config", "reference"],
            "std_only": False},
    "app": {"allow": ["transmitter", "check", "report", "records", "trend", "serial", "platform/winapi",
                    "platform/files", "platform/ui", "res", "diag", "config", "reference"],
            "std_only": False},
}
# Where Qt may be included: the window layer's Qt back end, and the tools, tests and benchmarks that drive
# the window. The back ends' own headers are private to the window layer in the same way.
QT_ALLOWED = ("platform/ui/qt/", "tools/", "tests/", "bench/")
BACK_ENDS = ("platform/ui/qt/", "platform/ui/win32/")
BACK_END_ALLOWED = ("platform/ui/", "tools/", "tests/", "bench/")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Qt?[A-Z]")


def folder_of(path):
    """The most specific rule folder that holds the file, or None."""
    best = None
    for folder in RULES:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def check_file(path, text):
    problems = []
    folder = folder_of(path)
    for number, line in enumerate(text.splitlines(), 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        kind, name = m.groups()
        where = f"{path}:{number}: {line.strip()}"
        if kind == "<" and QT_HEADER.match(name) and not path.startswith(QT_ALLOWED):
            problems.append(f"{where}: Qt is included only in platform/ui/qt and in tools or tests that drive the window")
            continue
        if kind == '"' and name.startswith(BACK_ENDS) and not path.startswith(BACK_END_ALLOWED):
            problems.append(f"{where}: a back end of the window layer is private to platform/ui")
            continue
        if folder is None:
            continue
        rule = RULES[folder]
        if kind == "<":
            # The standard library's headers have neither a suffix nor a folder.
            library = name.split("/")[0] if "/" in name else re.split(r"[._]", name)[0]
            if rule["std_only"] and ("." in name or "/" in name) and library not in rule.get("libraries", []):
                allowed = " and ".join(["the standard library"] + rule.get("libraries", []))
                problems.append(f"{where}: {folder}/ includes {allowed} only")
            continue
        target = folder_of(name) or name.split("/")[0]
        if target != folder and target not in rule["allow"] and name not in rule["allow"]:
            allowed = ", ".join([folder] + rule["allow"])
            problems.append(f"{where}: {folder}/ may include {allowed} (and the standard library)")
    return problems


def check_tree(root):
    files = subprocess.run(["git", "ls-files", "*.h", "*.cpp"], cwd=root, check=True, capture_output=True,
                           text=True).stdout.split()
    problems = []
    for f in files:
        problems += check_file(f, (pathlib.Path(root) / f).read_text(encoding="utf-8"))
    return problems, len(files)


def self_test():
    cases = [
        ("transmitter/x.cpp", '#include "app/veldrin_dlg.h"', True),
        ("transmitter/x.cpp", "#include <windows.h>", True),
        ("transmitter/x.cpp", "#include <QString>", True),
        ("transmitter/x.cpp", '#include "transmitter/protocol.h"\n#include <vector>', False),
        ("serial/x.cpp", '#include "platform/ui/wnd.h"', True),
        ("serial/x.cpp", '#include "platform/winapi/winapi.h"', False),
        ("platform/ui/x.cpp", '#include "serial/com_port.h"', True),
        ("platform/ui/qt/x.cpp", "#include <QWidget>", False),
        ("platform/ui/x.cpp", "#include <QWidget>", True),
        ("platform/ui/win32/x.cpp", "#include <QWidget>", True),
        ("app/x.cpp", '#include "platform/ui/qt/qt_handles.h"', True),
        ("app/x.cpp", '#include "platform/ui/win32/dialog_template.h"', True),
        ("platform/ui/qt/x.cpp", '#include "platform/ui/qt/qt_handles.h"', False),
        ("app/x.cpp", "#include <QWidget>", True),
        ("cli/x.cpp", '#include "platform/ui/wnd.h"', True),
        ("trend/x.cpp", "#include <fmt/format.h>\n#include <vector>", False),
        ("trend/x.cpp", '#include "trend/readings_store.h"', False),
        ("trend/x.cpp", "#include <QPainter>", True),
        ("trend/x.cpp", "#include <windows.h>", True),
        ("trend/x.cpp", "#include <spdlog/spdlog.h>", True),
        ("trend/x.cpp", "#include <png.h>", False),
        ("trend/x.cpp", "#include <sqlite3.h>", True),
        ("trend/x.cpp", '#include "transmitter/protocol.h"', True),
        ("trend/x.cpp", '#include "platform/ui/paint_dc.h"', True),
        ("app/x.cpp", '#include "trend/chart_path.h"', False),
        ("transmitter/x.cpp", "#include <fmt/format.h>", True),
        ("tests/window/x.cpp", "#include <QWidget>", False),
        ("check/x.cpp", '#include "check/plan.h"\n#include <vector>', False),
        ("check/x.cpp", '#include "transmitter/tables.h"', True),
        ("check/x.cpp", "#include <windows.h>", True),
        ("app/x.cpp", '#include "check/session.h"', False),
        ("cli/x.cpp", '#include "check/session.h"', False),
        ("serial/x.cpp", '#include "check/session.h"', True),
        ("report/x.cpp", '#include "check/job.h"\n#include <hpdf.h>\n#include <hpdf_doc.h>\n#include <vector>', False),
        ("report/x.cpp", "#include <png.h>", True),
        ("report/x.cpp", '#include "trend/png_writer.h"', True),
        ("report/x.cpp", '#include "platform/files/atomic_file.h"', True),
        ("app/x.cpp", '#include "report/certificate.h"', False),
        ("cli/x.cpp", '#include "report/certificate.h"', False),
        ("check/x.cpp", '#include "report/certificate.h"', True),
        ("check/x.cpp", "#include <hpdf.h>", True),
        ("records/x.cpp", '#include "check/job.h"\n#include <sqlite3.h>', False),
        ("records/x.cpp", '#include "trend/local_time.h"', True),
        ("records/x.cpp", '#include "serial/com_port.h"', True),
        ("app/x.cpp", '#include "records/store.h"', False),
        ("cli/x.cpp", '#include "records/store.h"', False),
        ("check/x.cpp", '#include "records/store.h"', True),
        ("reference/x.cpp", '#include "platform/winapi/winapi.h"\n#include "diag/trace.h"', False),
        ("reference/x.cpp", '#include "config/json_outline.h"\n#include <nlohmann/json.hpp>', False),
        ("reference/x.cpp", '#include "config/config_file.h"', True),
        ("reference/x.cpp", '#include "serial/com_port.h"', True),
        ("reference/x.cpp", '#include "check/session.h"', True),
        ("reference/x.cpp", '#include "transmitter/protocol.h"', True),
        ("app/x.cpp", '#include "reference/instrument.h"', False),
        ("cli/x.cpp", '#include "reference/profile.h"', False),
        ("check/x.cpp", '#include "reference/instrument.h"', True),
        ("config/x.cpp", '#include "reference/profile.h"', True),
    ]
    failed = 0
    for path, text, bad in cases:
        if bool(check_file(path, text)) != bad:
            print(f"check-layers self-test: {path} with {text!r} should {'fail' if bad else 'pass'}", file=sys.stderr)
            failed += 1
    return failed


def main():
    if self_test():
        return 1
    root = sys.argv[1] if len(sys.argv) > 1 else str(pathlib.Path(__file__).resolve().parent.parent)
    problems, count = check_tree(root)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check-layers: {len(problems)} include(s) against the layers", file=sys.stderr)
        return 1
    print(f"check-layers: every include follows the layers ({count} files)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
