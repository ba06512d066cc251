#!/usr/bin/env python3
"""Fails on a use of the standard waits that the Windows build cannot trust.

  scripts/check-waits.py [REPO]

GCC 12's library for MinGW has no futex: its semaphores, latches, barriers, atomic waits
and the end of a std::stop_callback run on another thread wait on a condition variable
that is notified without its mutex, and a wake-up can be lost for ever. The program uses
common/stop.h and plain std::condition_variable instead (see ARCHITECTURE.md)."""
import pathlib
import re
import sys

repo = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
banned = re.compile(r"std::(stop_source|stop_token|stop_callback|jthread|counting_semaphore|binary_semaphore"
                    r"|latch|barrier|condition_variable_any)\b|#\s*include\s*<(semaphore|latch|barrier|stop_token)>")
found = []
for top in ("src", "tests", "tools"):
    for f in sorted((repo / top).rglob("*")) if (repo / top).is_dir() else []:
        if f.suffix not in (".h", ".cpp", ".inc") or "node_modules" in f.parts:
            continue
        for n, line in enumerate(f.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            if banned.search(line) and not line.lstrip().startswith("//"):
                found.append(f"{f.relative_to(repo)}:{n}: {line.strip()}")
for line in found:
    print("check-waits: " + line, file=sys.stderr)
sys.exit(1 if found else 0)
