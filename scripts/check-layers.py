#!/usr/bin/env python3
"""Checks that the subsystems include each other only as ARCHITECTURE.md allows.

  scripts/check-layers.py [REPO]

Reads the table of ARCHITECTURE.md (folder, target, what it holds, may depend on), lists
every include of one subsystem's header from another subsystem's file (src/<name>/... and
tools/<name>/...), and fails when an include is not allowed by the table or when the
includes make a cycle between subsystems. Prints the edges it found."""
import pathlib
import re
import sys

repo = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)

# The table: | `src/x` | `hv_x` | what | may depend on |
rows = []
for line in (repo / "ARCHITECTURE.md").read_text(encoding="utf-8").splitlines():
    m = re.match(r"\|\s*`(src|tools)/([\w-]+)`\s*\|[^|]*\|[^|]*\|([^|]*)\|", line)
    if m:
        rows.append((m.group(2), m.group(3).strip()))
names = [name for name, _ in rows]
if not names:
    sys.exit("check-layers: no subsystem table in ARCHITECTURE.md")
allowed = {}
for i, (name, deps) in enumerate(rows):
    if deps.startswith("everything above"):
        allowed[name] = set(names[:i])
    else:
        allowed[name] = {w for w in re.findall(r"[\w-]+", deps) if w in names}

include = re.compile(r'^\s*#\s*include\s*"([\w-]+)/', re.M)
edges = {}  # (from, to) -> first file seen
for top in ("src", "tools"):
    for sub in sorted((repo / top).iterdir()) if (repo / top).is_dir() else []:
        if not sub.is_dir() or sub.name not in names:
            continue
        for f in sorted(sub.rglob("*")):
            if f.suffix not in (".h", ".cpp", ".inc", ".in"):
                continue
            for target in include.findall(f.read_text(encoding="utf-8", errors="replace")):
                if target in names and target != sub.name:
                    edges.setdefault((sub.name, target), f.relative_to(repo))

problems = []
for (a, b), where in sorted(edges.items()):
    print(f"{a} -> {b}")
    if b not in allowed[a]:
        problems.append(f"{a} includes {b} ({where}), which ARCHITECTURE.md does not allow")

# A cycle among the edges actually found, whatever the table says.
graph = {n: sorted(b for (a, b) in edges if a == n) for n in names}
state = {}
def visit(n, path):
    state[n] = "open"
    for m in graph[n]:
        if state.get(m) == "open":
            cycle = path[path.index(m):] + [m]
            problems.append("include cycle: " + " -> ".join(cycle))
        elif m not in state:
            visit(m, path + [m])
    state[n] = "done"
for n in names:
    if n not in state:
        visit(n, [n])

for p in problems:
    print("check-layers: " + p, file=sys.stderr)
sys.exit(1 if problems else 0)
