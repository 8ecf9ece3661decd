#!/usr/bin/python3
"""check_copyright.py COPYRIGHT BUNDLED_PACKAGES_JSON: every npm package the page build put in the bundle has a
paragraph of its own under its licence, and every licence named has its text (or a common-licenses pointer)."""
import json
import sys

DEBIAN_NAMES = {"MIT": "Expat", "BSD-2-Clause": "BSD-2-clause", "BSD-3-Clause": "BSD-3-clause"}


def paragraphs(text):
    found = []
    for block in text.strip().split("\n\n"):
        fields, name = {}, None
        for line in block.splitlines():
            if line.startswith((" ", "\t")):
                fields[name] += "\n" + line.strip()
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        found.append(fields)
    return found


def main(copyright_path, list_path):
    parts = paragraphs(open(copyright_path, encoding="utf-8").read())
    packages = json.load(open(list_path, encoding="utf-8"))
    names = {p["name"] for p in packages}
    problems = [] if {"vue", "naive-ui"} <= names else [f"the bundle list lacks vue or naive-ui: {sorted(names)}"]
    files = {p["Files"]: p for p in parts if "Files" in p}
    for package in packages:
        paragraph = files.get(f"ui/node_modules/{package['name']}/*")
        wanted = DEBIAN_NAMES.get(package["license"], package["license"])
        if paragraph is None:
            problems.append(f"{package['name']} is in the bundle but not in the copyright file")
        elif paragraph.get("License") != wanted or not paragraph.get("Copyright"):
            problems.append(f"{package['name']}: licence {paragraph.get('License')!r}, not {wanted!r}, or no holder")
    texts = {p["License"].split("\n")[0] for p in parts if "Files" not in p and "License" in p and "\n" in p["License"]}
    for name in {p["License"] for p in files.values()} - texts:
        problems.append(f"the licence {name} has no text in the copyright file")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
