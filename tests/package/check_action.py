#!/usr/bin/python3
"""check_action.py dolphin|nemo FILE: the file-manager action parses and offers "tarvel-gui PATH" on folders."""
import configparser
import sys


def read(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive, Name[zh_CN] included
    parser.read(path, encoding="utf-8")
    return parser


def dolphin(parser):
    entry = parser["Desktop Entry"]
    actions = [a for a in entry["Actions"].split(";") if a]
    assert "inode/directory" in entry["MimeType"].split(";"), "not offered on folders"
    assert actions, "no action"
    for action in actions:
        group = parser[f"Desktop Action {action}"]
        assert group["Exec"].split()[:2] in (["tarvel-gui", "%f"], ["tarvel-gui", "%F"]), group["Exec"]
        assert group["Name"] and group["Name[zh_CN]"], "a name in both languages"


def nemo(parser):
    action = parser["Nemo Action"]
    assert action["Exec"].split()[:2] in (["tarvel-gui", "%F"], ["tarvel-gui", "%f"]), action["Exec"]
    assert action["Selection"].lower() == "s", "one selected item"
    assert "dir" in action["Extensions"].split(";"), "folders only"
    assert action["Name"] and action["Name[zh_CN]"], "a name in both languages"


if __name__ == "__main__":
    kind, path = sys.argv[1:]
    try:
        {"dolphin": dolphin, "nemo": nemo}[kind](read(path))
    except (AssertionError, KeyError, configparser.Error) as problem:
        sys.exit(f"{path}: {problem!r}")
