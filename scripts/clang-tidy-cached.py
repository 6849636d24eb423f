#!/usr/bin/env python3
"""Runs clang-tidy on translation units, skipping those it already found clean.

A unit is clean for a key made of clang-tidy's version, the .clang-tidy file, the unit's compile
command, the extra arguments, and the contents of the unit and of every file it includes (from the
build's ninja dependency log), each path taken relative to the project's root so that every clone
of the same sources shares the results. A clean result leaves an empty file named by the key in
${XDG_CACHE_HOME:-~/.cache}/veldrin/clang-tidy; a unit whose key is there is not checked again.
Units whose includes are not known yet (never compiled) are always checked.

    clang-tidy-cached.py -p BUILD [--extra-arg=ARG ...] FILE...
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import pathlib
import re
import shlex
import subprocess
import sys


def file_digest(path, memo):
    if path not in memo:
        try:
            memo[path] = hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()
        except OSError:
            memo[path] = "missing"
    return memo[path]


def object_of(entry):
    """The object file the compile command writes (-o), as the build names it."""
    words = entry.get("arguments") or shlex.split(entry["command"])
    for i, word in enumerate(words[:-1]):
        if word == "-o":
            return words[i + 1]
    return None


def ninja_deps(build):
    """Object file (as the build names it) -> the files it was compiled from."""
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True, check=False).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" ") and ": #deps" in line:
            current = line.split(": #deps")[0]
            deps[current] = [] if "(VALID)" in line else None
        elif current is not None and deps.get(current) is not None:
            deps[current].append(line.strip())
    return deps


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-p", dest="build", required=True)
    parser.add_argument("--extra-arg", action="append", default=[])
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()

    root = os.getcwd()
    build = os.path.abspath(args.build)
    commands = {}
    for entry in json.loads(pathlib.Path(build, "compile_commands.json").read_text()):
        commands[os.path.normpath(os.path.join(entry["directory"], entry["file"]))] = entry
    deps = ninja_deps(build)
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, text=True, check=False).stdout
    config = pathlib.Path(".clang-tidy").read_bytes()
    cache = pathlib.Path(os.environ.get("XDG_CACHE_HOME") or pathlib.Path.home() / ".cache") / "veldrin" / "clang-tidy"
    cache.mkdir(parents=True, exist_ok=True)

    memo = {}
    todo = []
    cached = 0
    for name in args.files:
        source = os.path.abspath(name)
        entry = commands.get(source)
        included = deps.get(entry.get("output") or object_of(entry)) if entry else None
        if entry is None or included is None:
            todo.append((name, None))
            continue
        # Paths enter the key relative to the project's root, so that another clone of the same sources
        # (CI's, a fresh one) finds what this one found clean.
        key = hashlib.sha256()
        for part in (version, config.decode(errors="replace"), json.dumps(entry.get("arguments") or entry.get("command")),
                     json.dumps(args.extra_arg), source, file_digest(source, memo)):
            key.update(part.replace(root, "<root>").encode() + b"\0")
        for dep in sorted(set(included)):
            path = os.path.normpath(os.path.join(build, dep))
            key.update(path.replace(root, "<root>").encode() + b"\0" + file_digest(path, memo).encode() + b"\0")
        marker = cache / key.hexdigest()
        if marker.exists():
            cached += 1
        else:
            todo.append((name, marker))

    # The configuration's header filter is matched against whole paths, so a folder name in the path of
    # the clone itself (a clone under /check/...) would match it: it is anchored at the project's root.
    header_filter = []
    for line in config.decode(errors="replace").splitlines():
        if line.startswith("HeaderFilterRegex:"):
            pattern = line.split(":", 1)[1].strip().strip("'\"")
            header_filter = [f"--header-filter=^{re.escape(root)}/{pattern}"]

    def check(item):
        name, marker = item
        run = subprocess.run(["clang-tidy", "-p", build, "--quiet", *header_filter,
                              *[f"--extra-arg={a}" for a in args.extra_arg], name],
                             capture_output=True, text=True, check=False)
        if run.returncode == 0 and marker is not None:
            marker.touch()
        return name, run.returncode, run.stdout

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for name, code, out in pool.map(check, todo):
            if code != 0:
                failed += 1
                sys.stdout.write(out or f"{name}: clang-tidy failed ({code})\n")
    print(f"clang-tidy: {len(args.files)} files, {cached} unchanged since a clean check, {len(todo)} checked, "
          f"{failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
