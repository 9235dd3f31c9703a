#!/usr/bin/env python3
"""Fails when an exported function has no documentation in the generated API reference.

    check_documented.py XML_DIR EXPORT_LIST...

The export lists are the library's (strata/exports/*.exports: one name a line, or
"ALIAS = NAME"; '#' starts a comment). Every name must be declared in the header and carry a
brief or detailed description in Doxygen's XML output. Prints the names that do not.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET


def export_names(paths):
    names = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    names.append(re.split(r"\s*=\s*", line)[0])
    return names


def documented_functions(xml_dir):
    found = {}
    for entry in os.listdir(xml_dir):
        if not entry.endswith("_8h.xml"):
            continue
        root = ET.parse(os.path.join(xml_dir, entry)).getroot()
        for member in root.iter("memberdef"):
            if member.get("kind") != "function":
                continue
            text = "".join("".join(member.find(tag).itertext()) for tag in ("briefdescription", "detaileddescription")
                           if member.find(tag) is not None).strip()
            name = member.findtext("name")
            found[name] = found.get(name, False) or bool(text)
    return found


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = documented_functions(argv[1])
    names = export_names(argv[2:])
    missing = [n for n in names if n not in found]
    bare = [n for n in names if found.get(n) is False]
    for n in missing:
        print(f"undocumented export: {n} is not declared in the public header", file=sys.stderr)
    for n in bare:
        print(f"undocumented export: {n} has no comment in the public header", file=sys.stderr)
    if missing or bare:
        return 1
    print(f"{len(names)} exports, every one documented")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
