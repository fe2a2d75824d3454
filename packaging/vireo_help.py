"""Writes vireo's man page and its bash completion from the command's own help.

    python3 vireo_help.py VIREO --man vireo.1 --completion vireo.bash

Every subcommand's `--help` is read (and theirs, for `image` and `effect`), so the man page
lists every command with its options, and the completion offers exactly the subcommands and
options the program accepts. The build runs it on the `vireo` it has just linked.
"""

import argparse
import os
import re
import subprocess
import sys

# The help's column where descriptions start (CLI11's default column width).
DESCRIPTION_COLUMN = 30


class Entry:
    """One line of a help section: a positional, an option or a subcommand."""

    def __init__(self, head, description):
        self.head = head
        self.description = description
        words = head.split()
        self.names = words[0].split(",")
        # An option takes a value when its names are followed by a type (--mask INT...), not
        # only by its relations to other options (--list Excludes: ...).
        self.takes_value = len(words) > 1 and words[1] not in ("Excludes:", "Needs:")


class Command:
    """The parsed help of `vireo` or one of its subcommands."""

    def __init__(self, path, text):
        self.path = path  # ["image", "rotate"]; [] for vireo itself
        self.description = []
        self.usage = ""
        self.sections = {}  # "Options" -> [Entry]
        self.children = []
        self._parse(text)

    def _parse(self, text):
        lines = text.splitlines()
        section = None
        i = 0
        while i < len(lines):
            line = lines[i]
            i += 1
            if line.startswith("Usage: "):
                self.usage = line[len("Usage: "):]
            elif re.fullmatch(r"[A-Z][A-Za-z ]*:", line):
                section = line[:-1]
                self.sections[section] = []
            elif section is None:
                if line.strip():
                    self.description.append(line.strip())
            elif line.startswith("  ") and not line.startswith(" " * DESCRIPTION_COLUMN):
                # A head too long for its column has its description on the lines below.
                continuation = []
                while i < len(lines) and lines[i].startswith(" " * DESCRIPTION_COLUMN):
                    continuation.append(lines[i].strip())
                    i += 1
                if continuation:
                    head, description = line.strip(), " ".join(continuation)
                else:
                    head = line[:DESCRIPTION_COLUMN].strip()
                    description = line[DESCRIPTION_COLUMN:].strip()
                self.sections[section].append(Entry(head, description))

    @property
    def name(self):
        return " ".join(["vireo"] + self.path)

    def entries(self, section):
        return self.sections.get(section, [])

    def options(self):
        return [name for entry in self.entries("Options") for name in entry.names]

    def valued_options(self):
        return [name for entry in self.entries("Options") if entry.takes_value for name in entry.names]

    def subcommands(self):
        return [entry.names[0] for entry in self.entries("Subcommands")]

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()


def read_help(vireo, path):
    result = subprocess.run([vireo, *path, "--help"], capture_output=True, text=True,
                            env=dict(os.environ, LC_ALL="C.UTF-8"))
    if result.returncode != 0 or not result.stdout.strip():
        raise SystemExit(f"{vireo} {' '.join(path)} --help failed: {result.stderr.strip()}")
    command = Command(path, result.stdout)
    command.children = [read_help(vireo, path + [name]) for name in command.subcommands()]
    return command


def read_version(vireo):
    result = subprocess.run([vireo, "--version"], capture_output=True, text=True, check=True)
    return result.stdout.split()[-1]


def roff(text):
    """Text for a man page line: backslashes kept, option dashes as minus signs, no line
    taken for a request."""
    text = text.replace("\\", "\\e")
    text = re.sub(r"(?<![\w-])-", r"\\-", text)
    text = re.sub(r"(?<=\\-)-", r"\\-", text)
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def man_page(root, version):
    lines = [
        f'.\\" Written by vireo_help.py from the help of vireo {version}.',
        f'.TH VIREO 1 "" "vireo {version}" "User Commands"',
        ".SH NAME",
        "vireo \\- " + roff(root.description[0]),
        ".SH SYNOPSIS",
        ".nf",
    ]
    lines += [roff(command.usage) for command in root.walk() if not command.subcommands()]
    lines += [".fi", ".SH DESCRIPTION"]
    lines += [roff(line) for line in root.description]
    lines += [".SH OPTIONS"]
    lines += entry_lines(root, "Options")
    lines += [".SH COMMANDS"]
    for command in root.walk():
        if command is root:
            continue
        lines += [f'.SS "{roff(command.name)}"'] + [roff(line) for line in command.description]
        lines += [".PP", "Usage: \\fB" + roff(command.usage) + "\\fR"]
        for section in command.sections:  # Positionals, Options, Subcommands, Measures...
            entries = [entry for entry in command.entries(section) if entry.names[0] != "-h"]
            if entries:
                lines += [".PP", roff(section) + ":"] + entry_lines(command, section, entries)
    return "\n".join(lines) + "\n"


def entry_lines(command, section, entries=None):
    lines = []
    for entry in command.entries(section) if entries is None else entries:
        names, _, rest = entry.head.partition(" ")
        lines += [".TP", "\\fB" + roff(names) + "\\fR" + (" " + roff(rest) if rest else ""),
                  roff(entry.description)]
    return lines


COMPLETION = """\
# bash completion for vireo, written by vireo_help.py from the help of vireo {version}.

# Sets subs, opts and valued (the options that take a value) for a command path.
_vireo_command()
{{
    case $1 in
{cases}
    esac
}}

_vireo()
{{
    local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD - 1]}}
    local path="" subs opts valued word i
    _vireo_command ""
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${{COMP_WORDS[i]}}
        if [[ $word == -* ]]; then
            [[ " $valued " == *" $word "* ]] && ((i++))
        elif [[ " $subs " == *" $word "* ]]; then
            path=${{path:+$path }}$word
            _vireo_command "$path"
        fi
    done
    COMPREPLY=()
    # The value of an option, and the files: bash's own completion (complete -o default).
    if ((COMP_CWORD > 1)) && [[ " $valued " == *" $prev "* ]]; then
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    elif [[ -n $subs ]]; then
        COMPREPLY=($(compgen -W "$subs" -- "$cur"))
    fi
}}
complete -o default -F _vireo vireo
"""


def completion(root, version):
    cases = []
    for command in root.walk():
        key = " ".join(command.path)
        cases.append(f'        "{key}")\n'
                     f'            subs="{" ".join(command.subcommands())}"\n'
                     f'            opts="{" ".join(command.options())}"\n'
                     f'            valued="{" ".join(command.valued_options())}" ;;')
    return COMPLETION.format(version=version, cases="\n".join(cases))


def write(path, text):
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("vireo", help="the vireo program")
    parser.add_argument("--man", required=True, help="the man page to write")
    parser.add_argument("--completion", required=True, help="the bash completion to write")
    args = parser.parse_args()
    root = read_help(args.vireo, [])
    version = read_version(args.vireo)
    write(args.man, man_page(root, version))
    write(args.completion, completion(root, version))


if __name__ == "__main__":
    sys.exit(main())
