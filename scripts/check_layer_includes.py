#!/usr/bin/env python3
"""Fails when code outside the engine reaches into the engine's internals.

Every file outside tarn/ may include engine headers only from tarn/include/
("tarn/database.h"), and not those under tarn/include/tarn/detail/, which
only the public headers build on. An include that names a file under
tarn/src/ (rooted there, as the engine's own code writes it), a detail header
or a path into tarn/ other than tarn/include/ is reported. The headers under
tarn/include/ themselves include nothing from tarn/src/ (it is private to the
engine's build). The lowest layer, lumora-base, includes no engine header at
all.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx")
SKIPPED_DIRS = {".git", "build", "generated", "third_party"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def main(root):
    root = os.path.abspath(root)
    tarn = os.path.join(root, "tarn")
    tarn_src = os.path.join(tarn, "src")
    tarn_include = os.path.join(tarn, "include")
    problems = []
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        # Inside the engine only its public headers are checked.
        if directory == tarn:
            subdirs[:] = [d for d in subdirs if d == "include"]
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root)
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
            for match in INCLUDE.finditer(text):
                included = match.group(1)
                line = text.count("\n", 0, match.start()) + 1
                reason = judge(included, directory, tarn, tarn_src, tarn_include, relative)
                if reason:
                    problems.append(f"{relative}:{line}: #include \"{included}\": {reason}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) reach into the engine's internals; use the headers under tarn/include/tarn/")
        return 1
    print("layer includes: every include outside tarn/ uses only the public engine headers, "
          "and those include nothing private")
    return 0


def judge(included, directory, tarn, tarn_src, tarn_include, relative):
    if relative.startswith(os.path.join("tarn", "include") + os.sep):
        if os.path.isfile(os.path.join(tarn_src, included)):
            return "a public engine header includes an engine-private header (tarn/src/)"
        return None
    if relative.startswith("lumora-base" + os.sep) and included.startswith("tarn/"):
        return "lumora-base is below the engine"
    if os.path.isfile(os.path.join(tarn_src, included)):
        return "an engine-internal header (tarn/src/)"
    if included.startswith("tarn/") and not os.path.isfile(os.path.join(tarn_include, included)):
        return "not a public engine header (tarn/include/tarn/)"
    if included.startswith("tarn/detail/"):
        return "an engine detail header (tarn/include/tarn/detail/); include the public header that uses it"
    resolved = os.path.normpath(os.path.join(directory, included))
    if resolved.startswith(tarn + os.sep) and not resolved.startswith(tarn_include + os.sep):
        return "a path into the engine outside tarn/include/"
    return None


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
