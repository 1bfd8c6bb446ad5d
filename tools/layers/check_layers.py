#!/usr/bin/env python3
"""Fails when a source file includes a file of a higher layer than its own, or a
library links one of a higher layer (so the libraries link without a cycle).

Usage: check_layers.py <source root>   (layers read from <root>/docs/layers.md)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ADD_LIBRARY = re.compile(r"add_library\((korvane_\w+)")
LINK = re.compile(r"target_link_libraries\((korvane_\w+)([^)]*)\)")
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


def checked_files(root):
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        rel_folder = "" if rel_folder == "." else rel_folder + "/"
        dirs[:] = [d for d in dirs if not d.startswith(".") and not (rel_folder + d + "/").startswith(SKIPPED)
                   and d != "node_modules"]
        for name in files:
            yield rel_folder + name


def link_violations(root, layers):
    """A library belongs to the layer of the CMakeLists.txt that adds it."""
    texts = {}
    owner = {}
    for path in checked_files(root):
        if os.path.basename(path) != "CMakeLists.txt":
            continue
        texts[path] = open(os.path.join(root, path), encoding="utf-8").read()
        for lib in ADD_LIBRARY.findall(texts[path]):
            owner[lib] = path
    found = []
    for text in texts.values():
        for lib, linked in LINK.findall(text):
            own = layer_of(owner.get(lib, ""), layers)
            for dep in re.findall(r"korvane_\w+", linked):
                target = layer_of(owner.get(dep, ""), layers)
                if own and target and target[1] > own[1]:
                    found.append(f"{lib} ({own[0]}) links {dep} ({target[0]}), a higher layer")
    return found


def violations(root):
    layers = read_layers(root)
    found = link_violations(root, layers)
    for path in checked_files(root):
        if not path.endswith((".h", ".cpp")):
            continue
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
