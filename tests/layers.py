#!/usr/bin/env python3
"""Checks that no #include "..." of the source tree points up the layers.

    tests/layers.py <source-tree>

The order is the fenced `layers` block of ARCHITECTURE.md's "Layers"
section, so the map and the check are one text. Its lines are

    <root>: <module> <module> ...    one layer of a root, lowest first
    <root> above <root>              the first root may include the second

where "#" starts a comment.
A module is a folder directly under its root; a root without a layer line
is one module (its files lie flat in it). A file may include its own
module's headers, those of the modules on earlier layer lines of its root,
and any header of the roots its root is above (directly or through others);
anything else is an upward or sideways include and fails, as does a module
folder the block does not name or an include that names no file of the
tree. Prints one line per fault and exits 1 when there is any.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = {".h", ".cpp"}


def read_layers(architecture):
    """The layer lines and root lines of the `layers` block."""
    text = architecture.read_text(encoding="utf-8")
    found = re.search(r"^## Layers$.*?^```layers\n(.*?)^```$", text, re.S | re.M)
    if not found:
        sys.exit(f"{architecture}: no ```layers block under a '## Layers' heading")
    ranks = {}  # root -> {module: rank}
    above = {}  # root -> roots directly below it
    for number, line in enumerate(found.group(1).splitlines(), 1):
        line = line.split("#", 1)[0].strip()  # "#" starts a comment
        if not line:
            continue
        if ":" in line:
            root, modules = line.split(":", 1)
            layer = ranks.setdefault(root.strip(), {})
            rank = len(set(layer.values()))
            for module in modules.split():
                if module in layer:
                    sys.exit(f"layers block line {number}: {module} named twice")
                layer[module] = rank
        elif " above " in line:
            upper, lower = (part.strip() for part in line.split(" above ", 1))
            above.setdefault(upper, set()).add(lower)
        else:
            sys.exit(f"layers block line {number}: cannot read {line!r}")
    roots = set(ranks) | set(above) | {r for lows in above.values() for r in lows}
    return ranks, above, roots


def below(root, above):
    """Every root that `root` may include, directly or through others."""
    seen, todo = set(), list(above.get(root, ()))
    while todo:
        lower = todo.pop()
        if lower not in seen:
            seen.add(lower)
            todo.extend(above.get(lower, ()))
    return seen


def main():
    tree = pathlib.Path(sys.argv[1]).resolve()
    ranks, above, roots = read_layers(tree / "ARCHITECTURE.md")
    faults = []

    def module_of(path):
        """(root, module) of a file of the tree, or None outside the roots."""
        relative = path.relative_to(tree).as_posix()
        for root in sorted(roots, key=len, reverse=True):
            if relative.startswith(root + "/"):
                rest = relative[len(root) + 1:]
                if root in ranks:
                    return root, rest.split("/", 1)[0] if "/" in rest else None
                return root, None
        return None

    for root in sorted(ranks):
        for folder in sorted(p for p in (tree / root).iterdir() if p.is_dir()):
            if folder.name not in ranks[root]:
                faults.append(f"{root}/{folder.name}: a module the layers block does not name")

    for root in sorted(roots):
        reach = below(root, above)
        for path in sorted((tree / root).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            root_of, module = module_of(path)
            if root_of != root:
                continue  # a file of a nested root, checked as that root's
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                name = match.group(1)
                where = f"{path.relative_to(tree)}:{number}"
                # As the compiler looks: beside the file, then in the roots
                # on the include path (its own first); then in the others,
                # to name the root of a header it must not reach.
                others = sorted(roots - reach - {root})
                candidates = [path.parent / name] + [
                    tree / r / name for r in [root] + sorted(reach) + others]
                target = next((c for c in candidates if c.is_file()), None)
                if target is None:
                    faults.append(f"{where}: \"{name}\" names no file of the tree")
                    continue
                owner = module_of(target.resolve())
                if owner is None:
                    faults.append(f"{where}: \"{name}\" lies outside the checked roots")
                    continue
                target_root, target_module = owner
                if target_root != root:
                    if target_root not in reach:
                        faults.append(f"{where}: includes \"{name}\" of {target_root}, "
                                      f"which {root} is not above")
                    continue
                if module is None or target_module == module:
                    continue
                rank = ranks[root].get(module)
                target_rank = ranks[root].get(target_module)
                if rank is None or target_rank is None:
                    continue  # told above as a module the block does not name
                if target_rank >= rank:
                    faults.append(f"{where}: includes \"{name}\", but {target_module} is "
                                  f"not below {module} in the layers of {root}")

    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) against the Layers of ARCHITECTURE.md")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
