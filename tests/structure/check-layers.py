#!/usr/bin/env python3
"""Checks that the program's layers depend one way.

Each product folder is a unit; a unit may use only the units below it, as
the README's drawing shows. Two readings of the same rule:
  - the include graph: every #include "folder/..." and <wx/...> of a source;
  - the build's targets: what each target links, and that no source is
    compiled into two targets. Tests of one layer that need no window
    system are held to that layer's rules.
"""
import argparse
import os
import re
import subprocess
import sys

# unit -> the units it may use. "wx" is the toolkit.
MAY_USE = {
    "platform": set(),
    "codes": set(),
    "text": {"codes", "platform"},
    "card": {"text", "codes", "platform"},
    "keys": {"card", "text", "codes", "platform"},
    "ui": {"keys", "card", "text", "codes", "platform", "wx"},
    "event": {"platform"},
    "bridge": {"event", "ui", "keys", "card", "text", "codes", "platform", "wx"},
    "host": {"event", "codes", "platform"},
    "module": {"codes", "platform"},
    "pcsc": {"codes"},
    "virtualcard": set(),
    "browser": {"virtualcard"},
    "native": {"host", "virtualcard", "event", "codes", "platform"},
    "bank": {"text", "codes"},
    "web": set(),
    "extension": set(),
}

# Paths that form a unit of their own inside a folder (longest prefix wins).
SUB_UNITS = {
    "bridge/event/EventRequest": "event",
    "bridge/event/JavaScriptEscape": "event",
}

# Targets whose unit is not their folder's.
TARGET_UNITS = {
    "qomet_wx": "wx",
    "qomet_event": "event",
}

# The system behind the seam: headers (by prefix) and libraries (link items)
# that only the units in SYSTEM_UNITS may use.
SYSTEM_UNITS = {"platform"}
SYSTEM_HEADERS = ("X11/", "gtk/", "gdk/", "gdkx.h", "dlfcn.h")
SYSTEM_LINKS = re.compile(r"^(PkgConfig::.*(X11|GTK).*|(.*[-/])?lib(X11|gtk-3|gdk-3)\b.*|dl|X11|gtk-3|gdk-3)$")

# ... and how a folder's CMakeLists.txt would ask for those libraries.
SYSTEM_PACKAGES = re.compile(r"pkg_check_modules\([^)]*\b(x11|gtk\+-3\.0|gdk-3\.0|gdk-x11-3\.0)\b|"
                             r"\$\{CMAKE_DL_LIBS\}|\bX11::|find_package\(\s*(X11|GTK)", re.IGNORECASE)

SOURCE_SUFFIXES = (".cpp", ".h", ".c", ".mm")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def unit_of(relative):
    best = None
    for prefix, unit in SUB_UNITS.items():
        if relative.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, unit)
    if best:
        return best[1]
    return relative.split("/", 1)[0]


def check_rules():
    """The table itself must be a one-way graph."""
    errors = []
    state = {}

    def visit(unit, path):
        if state.get(unit) == "done":
            return
        if state.get(unit) == "open":
            errors.append("the rules go round: " + " -> ".join(path + [unit]))
            return
        state[unit] = "open"
        for used in sorted(MAY_USE.get(unit, ())):
            visit(used, path + [unit])
        state[unit] = "done"

    for unit in sorted(MAY_USE):
        visit(unit, [])
    return errors


def check_includes(source):
    errors = []
    files = 0
    for unit_dir in sorted(MAY_USE):
        top = os.path.join(source, unit_dir)
        for root, _, names in os.walk(top):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(root, name)
                relative = os.path.relpath(path, source)
                unit = unit_of(relative)
                files += 1
                with open(path, encoding="utf-8", errors="replace") as handle:
                    text = handle.read()
                for kind, included in INCLUDE.findall(text):
                    if (kind == "<" and included.startswith(SYSTEM_HEADERS)
                            and unit not in SYSTEM_UNITS):
                        errors.append(f"{relative} ({unit}) includes <{included}>, which only "
                                      f"{', '.join(sorted(SYSTEM_UNITS))} may")
                    if kind == "<":
                        used = "wx" if included.startswith("wx/") else None
                    else:
                        first = included.split("/", 1)[0]
                        used = unit_of(included) if first in MAY_USE else None
                    if used and used != unit and used not in MAY_USE[unit]:
                        errors.append(f"{relative} ({unit}) includes {included} ({used})")
    if files == 0:
        errors.append(f"no sources found under {source}")
    return errors


def check_build_files(source):
    """Only the system's own units ask the build for its libraries."""
    errors = []
    for unit_dir in sorted(MAY_USE):
        if unit_dir in SYSTEM_UNITS:
            continue
        for root, _, names in os.walk(os.path.join(source, unit_dir)):
            if "CMakeLists.txt" not in names:
                continue
            path = os.path.join(root, "CMakeLists.txt")
            with open(path, encoding="utf-8", errors="replace") as handle:
                text = handle.read()
            for found in SYSTEM_PACKAGES.finditer(text):
                errors.append(f"{os.path.relpath(path, source)} asks for {found.group(0)}, which only "
                              f"{', '.join(sorted(SYSTEM_UNITS))} may")
    return errors


def read_targets(path):
    targets = []
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 5:
                continue
            name, directory, sources, links, unit = fields
            targets.append((name, directory, [s for s in sources.split(";") if s],
                            [l for l in links.split(";") if l], unit))
    return targets


def target_units(targets, source):
    units = dict(TARGET_UNITS)
    for name, directory, _, _, unit in targets:
        units.setdefault(name, unit or unit_of(os.path.relpath(directory, source)))
    return units


def check_targets(targets, source):
    errors = []
    if not targets:
        return ["no targets read"]
    units = target_units(targets, source)
    compiled_by = {}
    for name, directory, sources, links, _ in targets:
        unit = units[name]
        if unit == "wx":
            continue
        if unit not in MAY_USE:
            errors.append(f"target {name} is in {unit}, which has no place in the layers")
            continue
        for link in links:
            if SYSTEM_LINKS.match(link) and unit not in SYSTEM_UNITS:
                errors.append(f"target {name} ({unit}) links {link}, which only "
                              f"{', '.join(sorted(SYSTEM_UNITS))} may")
            used = units.get(link)
            if used is None and re.search(r"(^|[-/])(lib)?wx_|wxWidgets", link):
                used = "wx"
            if used and used != unit and used not in MAY_USE[unit]:
                errors.append(f"target {name} ({unit}) links {link} ({used})")
        for item in sources:
            if not item.endswith((".cpp", ".c", ".mm")):
                continue
            full = os.path.normpath(item if os.path.isabs(item) else os.path.join(directory, item))
            compiled_by.setdefault(full, []).append(name)
    for path, names in sorted(compiled_by.items()):
        if len(names) > 1:
            errors.append(f"{os.path.relpath(path, source)} is compiled into {', '.join(names)}")
    return errors


def check_binaries(paths):
    """The layer tests' programs load no toolkit, whatever they link through."""
    errors = []
    for path in paths:
        try:
            dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                                     check=True).stdout
        except (OSError, subprocess.CalledProcessError) as failure:
            errors.append(f"cannot read {path}: {failure}")
            continue
        for needed in re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic):
            if re.match(r"lib(wx_|gtk-|gdk-)", needed):
                errors.append(f"{os.path.basename(path)} loads {needed}")
    return errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--targets", required=True)
    parser.add_argument("--no-toolkit", nargs="*", default=[])
    args = parser.parse_args()
    source = os.path.realpath(args.source)
    targets = read_targets(args.targets)
    errors = (check_rules() + check_includes(source) + check_build_files(source)
              + check_targets(targets, source)
              + check_binaries(args.no_toolkit))
    for error in dict.fromkeys(errors):
        print(error)
    if errors:
        return 1
    print(f"layers one way: {len(targets)} targets")
    return 0


if __name__ == "__main__":
    sys.exit(main())
