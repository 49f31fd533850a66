"""Scratch trees for the harness's tests: files of this project copied to the same paths in a
temporary folder, beside stubs written there, so that a runner meets a stub step that fails
where its real one would be."""
import os
import shutil
import textwrap

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def copy(tree, *paths):
    """Copies the project's files at paths (relative to its root) to the same paths in tree."""
    for path in paths:
        os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
        shutil.copy(os.path.join(ROOT, path), os.path.join(tree, path))


def write(tree, path, text, executable=False):
    """Writes text, dedented, to path in tree; the path of what it wrote."""
    target = os.path.join(tree, path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w") as f:
        f.write(textwrap.dedent(text))
    if executable:
        os.chmod(target, 0o755)
    return target
