#!/usr/bin/env python3
"""The layer check passes on a tree that keeps the order and fails on a planted
upward include, with the layers of the real docs/layers.md."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


def tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    source = sys.argv[1]
    cases = [
        # (files, expected violations)
        ({"commands/dispatch.cpp": '#include "agents/pty.h"\n#include "base/json.h"\n',
          "agents/pty.h": '#include "app/folders.h"\n#include "platform/events.h"\n',
          "app/startup/run.cpp": '#include "commands/dispatch.h"\n'}, 0),
        ({"base/json.h": '#include "commands/dispatch.h"\n'}, 1),
        ({"app/folders.h": '#include "agents/pty.h"\n'}, 1),
        ({"platform/gtk/gtk_host.cpp": '#include "app/app.h"\n'}, 1),
        ({"app/shell/app_menu.cpp": '#include "app/startup/run.h"\n', "agents/x.cpp": '  # include "commands/registry.h"\n'}, 2),
        ({"tests/e2e/x.cpp": '#include "app/startup/run.h"\n'}, 0),
        # The subsystems' own order: agents < supervision < underway < windows.
        ({"agents/restart_marks.h": '#include "supervision/pending_restarts.h"\n'}, 1),
        ({"supervision/scheduler.cpp": '#include "agents/jobs.h"\n#include "underway/resume.h"\n'}, 1),
        ({"windows/tray.h": '#include "underway/underway.h"\n#include "agents/host.h"\n'}, 0),
        # Libraries link down the same order, so never in a cycle.
        ({"agents/CMakeLists.txt": "add_library(korvane_agents STATIC a.cpp)\n"
                                   "target_link_libraries(korvane_agents PUBLIC korvane_app korvane_supervision)\n",
          "supervision/CMakeLists.txt": "add_library(korvane_supervision STATIC s.cpp)\n"
                                        "target_link_libraries(korvane_supervision PUBLIC korvane_agents)\n",
          "app/CMakeLists.txt": "add_library(korvane_app STATIC f.cpp)\n"}, 1),
    ]
    failed = 0
    for files, expected in cases:
        root = tempfile.mkdtemp()
        try:
            os.makedirs(os.path.join(root, "docs"))
            shutil.copy(os.path.join(source, "docs/layers.md"), os.path.join(root, "docs/layers.md"))
            tree(root, files)
            found = check_layers.violations(root)
            if len(found) != expected:
                failed += 1
                print(f"expected {expected} violations for {sorted(files)}, got: {found}")
        finally:
            shutil.rmtree(root)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
