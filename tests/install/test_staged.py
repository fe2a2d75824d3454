"""`cmake --install` into a staging folder (DESTDIR): what it installs works from there."""

import os
import shutil
import subprocess

import pytest

from conftest import BUILD, VERSION, WORKBENCH, import_vireo, run

PREFIX = "usr/local"


@pytest.fixture(scope="module")
def staged(tmp_path_factory):
    root = tmp_path_factory.mktemp("destdir")
    run(os.environ["VIREO_CMAKE"], "--install", BUILD, "--prefix", "/" + PREFIX,
        env=dict(os.environ, DESTDIR=str(root)))
    return root / PREFIX


def test_vireo_runs_from_the_staging_folder(staged):
    assert run(staged / "bin/vireo", "--version").split() == ["vireo", VERSION]


def test_man_page_shows_every_command_with_its_options(staged):
    page = staged / "share/man/man1/vireo.1"
    if shutil.which("man"):
        text = run("man", "-l", page, env=dict(os.environ, MANPAGER="cat", MANWIDTH="200", LC_ALL="C.UTF-8"))
    else:
        text = run("groff", "-man", "-Tutf8", page)
    for line in ["vireo vmf [OPTIONS] IN OUT", "vireo image rotate", "--angle", "vireo effect sharpen",
                 "--threads", "Exit status"]:
        assert line in text
    # Every subcommand that vireo --help lists has a section of its own.
    help_text = run(staged / "bin/vireo", "--help")
    for name in [line.split()[0] for line in help_text.split("Subcommands:")[1].splitlines() if line.strip()]:
        assert f"vireo {name}" in text, name


@pytest.mark.parametrize("words, offered", [
    ("vireo im", "image"),
    ("vireo image ro", "rotate"),
    ("vireo image rotate --ang", "--angle"),
    ("vireo --threads 2 vmf --no", "--norm"),
    ("vireo effect gamma --", "--channel --gamma --help --rect"),
    ("vireo noise --model gaussian --s", "--seed --sigma"),
    ("vireo effect hsv --hue -", ""),
], ids=["command", "image command", "its option", "after a global option", "all options", "past an option's value",
        "a negative value, not an option"])
def test_bash_completion_offers_commands_and_options(staged, words, offered):
    script = staged / "share/bash-completion/completions/vireo"
    # The line as typed up to the cursor, which is at the end of its last word.
    program = (f'source "{script}"; COMP_WORDS=({words}); COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1)); '
               '_vireo; printf "%s\\n" "${COMPREPLY[@]}"')
    assert sorted(run("bash", "-c", program).split()) == sorted(offered.split())


def test_python_package_imports_from_the_staging_folder(staged, outside):
    packages = [p.parent.parent for p in staged.glob("lib/python3*/*-packages/vireo/__init__.py")]
    assert len(packages) == 1, packages
    file, version = import_vireo(packages[0], outside)
    assert file == packages[0] / "vireo/__init__.py"
    assert version == VERSION
    assert (packages[0] / "vireo/operations.pyi").is_file() and (packages[0] / "vireo/py.typed").is_file()
    assert list((packages[0] / "vireo").glob("_engine*.so"))
    assert (packages[0] / "vireo/experiment/runner.py").is_file()


@pytest.mark.skipif(not WORKBENCH, reason="the workbench is not built")
def test_workbench_and_its_desktop_entry(staged):
    out = run(staged / "bin/vireo-lab", "--version", env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    assert out.split()[-1] == VERSION
    desktop = (staged / "share/applications/vireo-lab.desktop").read_text()
    assert "Exec=vireo-lab" in desktop and "Icon=vireo-lab" in desktop
    assert (staged / "share/icons/hicolor/256x256/apps/vireo-lab.png").is_file()
