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

Inside lumora-query/src/ the stages keep the order lumora-query/README.md
gives: a stage includes only itself and the stages before it in STAGES (and
lumora-query/include/ and the layers below). The folders under exec/ are one
stage: they use each other.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx")
SKIPPED_DIRS = {".git", "build", "generated", "third_party"}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([^>"]+)[>"]', re.M)
# lumora-query's stages in the order a statement passes through them; values/
# sits beside check/, plan/ and exec/, which all use it, and includes none of them.
STAGES = ("parser", "ast", "values", "check", "plan", "exec")
QUERY_SRC = os.path.join("lumora-query", "src")


def main(root):
    root = os.path.abspath(root)
    tarn = os.path.join(root, "tarn")
    tarn_src = os.path.join(tarn, "src")
    tarn_include = os.path.join(tarn, "include")
    engine_problems = []
    stage_problems = []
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
                    engine_problems.append(f"{relative}:{line}: #include \"{included}\": {reason}")
                reason = judge_stage(included, directory, root, relative)
                if reason:
                    stage_problems.append(f"{relative}:{line}: #include \"{included}\": {reason}")
    for problem in engine_problems + stage_problems:
        print(problem)
    if engine_problems:
        print(f"{len(engine_problems)} include(s) reach into the engine's internals; "
              "use the headers under tarn/include/tarn/")
    if stage_problems:
        print(f"{len(stage_problems)} include(s) in lumora-query/src/ reach a later stage; "
              f"the order is {', '.join(s + '/' for s in STAGES)}")
    if engine_problems or stage_problems:
        return 1
    print("layer includes: every include outside tarn/ uses only the public engine headers, "
          "those include nothing private, and lumora-query's stages include only earlier ones")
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


def stage_of(path, root):
    """The lumora-query stage a path (relative to `root`) lies in; None outside lumora-query/src/."""
    parts = os.path.normpath(path).split(os.sep)
    if parts[:2] != QUERY_SRC.split(os.sep) or len(parts) < 4 or parts[2] not in STAGES:
        return None
    return parts[2]


def judge_stage(included, directory, root, relative):
    stage = stage_of(relative, root)
    if stage is None:
        return None
    # Rooted at lumora-query/src/ as the stages write it, or relative to the including file.
    target = None
    for candidate in (os.path.join(root, QUERY_SRC, included), os.path.join(directory, included)):
        if os.path.isfile(candidate):
            target = stage_of(os.path.relpath(candidate, root), root)
            if target is not None:
                break
    if target is None or target == stage:
        return None
    if stage == "values":
        return f"values/ sits beside lumora-query's stages and may not include {target}/"
    if STAGES.index(target) < STAGES.index(stage):
        return None
    return f"{stage}/ comes before {target}/ in lumora-query's stages and may not include it"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
