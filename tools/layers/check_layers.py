#!/usr/bin/env python3
"""Fails when a source file includes a file of a lower layer than its own.

Usage: check_layers.py <source root>   (layers read from <root>/docs/layers.md)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SKIPPED = ("tests/", "bench/", "helper/", "build", "ui/", "tools/", "scripts/", "packaging/")


def read_layers(root):
    text = open(os.path.join(root, "docs/layers.md"), encoding="utf-8").read()
    block = re.search(r"```layers\n(.*?)```", text, re.S)
    if not block:
        sys.exit("docs/layers.md has no ```layers block")
    layers = {}
    for rank, line in enumerate(l for l in block.group(1).splitlines() if l.strip()):
        for prefix in line.split():
            layers[prefix] = rank
    return layers


def layer_of(path, layers):
    best = None
    for prefix, rank in layers.items():
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, rank)
    return best


def violations(root):
    layers = read_layers(root)
    found = []
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        rel_folder = "" if rel_folder == "." else rel_folder + "/"
        dirs[:] = [d for d in dirs if not d.startswith(".") and not (rel_folder + d + "/").startswith(SKIPPED)
                   and d != "node_modules"]
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = rel_folder + name
            own = layer_of(path, layers)
            if own is None:
                continue
            text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
            for included in INCLUDE.findall(text):
                target = layer_of(included, layers)
                if target is not None and target[1] > own[1]:
                    found.append(f"{path} ({own[0]}) includes {included} ({target[0]}), a higher layer")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    found = violations(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
