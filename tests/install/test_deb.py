"""`cpack -G DEB` in the build folder: the package's name, dependencies and contents."""

import os
import shutil

import pytest

from conftest import BUILD, VERSION, WORKBENCH, run

pytestmark = pytest.mark.skipif(not (shutil.which("dpkg-deb") and shutil.which("dpkg-shlibdeps")),
                                reason="dpkg-deb and dpkg-shlibdeps (dpkg-dev) are needed")


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    out = tmp_path_factory.mktemp("deb")
    run(os.environ["VIREO_CPACK"], "-G", "DEB", "-B", out, "--config", BUILD / "CPackConfig.cmake", cwd=BUILD)
    architecture = run("dpkg", "--print-architecture").strip()
    deb = out / f"vireo-lab_{VERSION}_{architecture}.deb"
    assert deb.is_file(), sorted(p.name for p in out.iterdir())
    return deb


def fields(deb):
    info = run("dpkg-deb", "-f", deb)
    return dict(line.split(": ", 1) for line in info.splitlines() if ": " in line and not line.startswith(" "))


def test_dependencies_name_the_libraries_and_the_interpreter(package):
    depends = fields(package)["Depends"]
    # Found by dpkg-shlibdeps from what the programs link, and named for the Python package.
    for name in ["libc6", "libstdc++6", "libmagick++-6.q16", "libsane1", "libpng16-16", "python3-numpy", "python3 (>= 3."]:
        assert name in depends, (name, depends)
    if WORKBENCH:
        assert "libqt6widgets6" in depends


def test_contents_hold_the_programs_docs_and_python_package(package):
    files = [line.split()[-1] for line in run("dpkg-deb", "-c", package).splitlines()]
    expected = ["./usr/bin/vireo", "./usr/share/man/man1/vireo.1", "./usr/share/bash-completion/completions/vireo"]
    if WORKBENCH:
        expected += ["./usr/bin/vireo-lab", "./usr/share/applications/vireo-lab.desktop",
                     "./usr/share/icons/hicolor/256x256/apps/vireo-lab.png"]
    for path in expected:
        assert path in files
    python = [f for f in files if "/dist-packages/vireo/" in f or "/site-packages/vireo/" in f]
    names = {f.rsplit("/", 1)[-1] for f in python}
    assert {"__init__.py", "operations.pyi", "py.typed", "runner.py"} <= names
    assert any(name.startswith("_engine") and name.endswith(".so") for name in names)
    # Nothing outside /usr.
    assert all(f.startswith("./usr/") or f == "./" or f == "./usr/" for f in files)


def test_programs_are_stripped(package, tmp_path):
    run("dpkg-deb", "-x", package, tmp_path)
    for program in ["usr/bin/vireo"] + (["usr/bin/vireo-lab"] if WORKBENCH else []):
        assert ".debug_info" not in run("readelf", "-S", "-W", tmp_path / program)
