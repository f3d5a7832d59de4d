#!/usr/bin/env python3
"""Checks that every repository path and script that the manual names exists.

Usage: check_doc_paths.py SOURCE_DIR

Reads README.md and docs/*.md. A path in backquotes must exist in the source tree, and a file name
alone, such as `ticket_text.cpp`, somewhere in it. In a command or message (backquotes holding
several words, or an indented block) only what has a source file's extension or starts with a
folder of the tree is taken for a path. Paths into the build folders that the scripts and
the manual's own commands make are not checked. Every `scripts/X` named must be an executable file.
"""
import os
import re
import sys

# The build folders that ./scripts/test, ./scripts/demo, ./scripts/bench and the manual's own cmake
# commands make: paths into them are build outputs, not sources.
BUILD_FOLDERS = {
    "build", "build-signed", "build-ticket",
    "build-test", "build-test-signed", "build-test-native",
    "build-demo", "build-demo-signed", "build-bench", "build-bench-native",
}
SOURCE_EXTENSIONS = (".cpp", ".h", ".cmake", ".sh", ".py", ".txt", ".md")
# Not paths of this tree: absolute paths, Windows paths, URLs, placeholders, options.
NOT_A_PATH = re.compile(r"^[-/~]|[\\$<>*…:|=]|^\.\.?$")
# Named in the manual, but not ours: the system header.
NOT_OURS = {"windows.h"}
SCRIPT = re.compile(r"(?<![\w/.-])(?:\./)?scripts/([\w-]+)")
SPAN = re.compile(r"`([^`]+)`")


def source_files(root):
    paths, names = set(), set()
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        if relative == ".":
            subfolders[:] = [s for s in subfolders if s != ".git" and s != "build" and not s.startswith("build-")]
            relative = ""
        for name in subfolders:
            paths.add(os.path.join(relative, name))
        for name in files:
            paths.add(os.path.join(relative, name))
            names.add(name)
    return paths, names


def tokens(text):
    for token in text.split():
        token = token.strip("'\"(),;.")
        # -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake names a path after the "=".
        if token.startswith("-D") and "=" in token:
            token = token.split("=", 1)[1]
        if token and not NOT_A_PATH.search(token):
            yield token


def looks_like_path(token):
    return "/" in token or token.endswith(SOURCE_EXTENSIONS)


def in_tree(token, top_folders):
    """In a command or message, what is taken for a path of the tree."""
    return token.endswith(SOURCE_EXTENSIONS) or ("/" in token and token.split("/")[0] in top_folders | BUILD_FOLDERS)


def main():
    root = sys.argv[1]
    paths, names = source_files(root)
    top_folders = {p for p in paths if os.sep not in p and os.path.isdir(os.path.join(root, p))}
    documents = ["README.md"] + sorted(
        os.path.join("docs", name) for name in os.listdir(os.path.join(root, "docs")) if name.endswith(".md"))
    problems = []
    for document in documents:
        with open(os.path.join(root, document), encoding="utf-8") as file:
            lines = file.read().split("\n")
        # Indented blocks are commands; backquotes in prose may span lines.
        code, after_blank, in_code = [], True, False
        for line in lines:
            if line.strip():
                in_code = line.startswith("    ") and (after_blank or in_code)
            code.append(in_code and bool(line.strip()))
            after_blank = not line.strip()
        prose = "\n".join("" if is_code else line for line, is_code in zip(lines, code))
        found = []  # (line number, token)
        for match in SPAN.finditer(prose):
            number = prose.count("\n", 0, match.start()) + 1
            span = " ".join(match.group(1).split())
            several_words = " " in span
            found += [(number, t) for t in tokens(span) if not several_words or in_tree(t, top_folders)]
        for number, line in enumerate(lines, 1):
            for script in SCRIPT.findall(line):
                path = os.path.join(root, "scripts", script)
                if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                    problems.append(f"{document}:{number}: names scripts/{script}, which is not an executable file in scripts/")
            if code[number - 1]:
                found += [(number, t) for t in tokens(line) if in_tree(t, top_folders)]
        for number, token in found:
            where = f"{document}:{number}"
            if not looks_like_path(token) or token in NOT_OURS:
                continue
            path = token.rstrip("/")
            if path.split("/")[0] in BUILD_FOLDERS:
                continue
            if "/" in token:
                if os.path.normpath(path) not in paths:
                    problems.append(f"{where}: names {token}, which does not exist in the source tree")
            elif path not in names:
                problems.append(f"{where}: names the file {token}, which is nowhere in the source tree")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} paths named in the manual do not exist: correct the manual or the path")
        return 1
    print(f"every path and script named in {len(documents)} pages exists")
    return 0


if __name__ == "__main__":
    sys.exit(main())
