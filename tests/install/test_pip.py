"""`pip install --no-build-isolation` of a clean copy of the sources: the engine is built by
CMake through setup.py, and the package installed works from its folder."""

import os
import shutil
import sys

from conftest import BUILD, SOURCE, VERSION, import_vireo, run


def clean_copy(destination):
    """The sources as a fresh clone has them: no build folders, no git metadata. The copy sits
    at the same place on every run, so that ccache finds the same compile commands."""
    shutil.rmtree(destination, ignore_errors=True)
    top_level = {"build", ".git", ".cache", "fuzz-new"}
    shutil.copytree(SOURCE, destination, ignore=lambda folder, names: [
        n for n in names if folder == str(SOURCE) and (n in top_level or n.startswith("build"))])


def test_pip_builds_and_installs_the_package(tmp_path, outside):
    source = BUILD / "tests/install/pip-source"
    clean_copy(source)
    target = tmp_path / "site"
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL="2", PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    if shutil.which("ccache"):
        env["CMAKE_ARGS"] = "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
    run(sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps", "--target", target, source,
        env=env, cwd=outside)
    file, version = import_vireo(target, outside)
    assert file == target / "vireo/__init__.py"
    assert version == VERSION
    assert (target / "vireo/operations.pyi").is_file() and (target / "vireo/py.typed").is_file()
    metadata = list(target.glob("vireo-*.dist-info/METADATA"))
    assert len(metadata) == 1 and f"Version: {VERSION}\n" in metadata[0].read_text()
    wheel = (metadata[0].parent / "WHEEL").read_text()
    assert "Root-Is-Purelib: false" in wheel  # the extension makes it a platform wheel
    shutil.rmtree(source)
