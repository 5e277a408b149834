#!/usr/bin/env python3
"""Doxygen input filter: the headers are commented in plain // and /* */ comments, which this
turns into documentation comments as Doxygen reads them (the files themselves are unchanged).

- the comment at the head of a file documents the file;
- a comment on lines of its own documents the declaration after it;
- a comment after a declaration on the same line documents that declaration;
- comments after a closing brace (`} // namespace`) stay plain;
- a comment on lines of its own followed by several declarations with no blank line between
  them documents each of them (a getter and its setter, a family of overloads): they become
  a member group whose first member's text Doxygen gives to the others.
"""
import re
import sys

line_comment = re.compile(r"^(\s*)//(?![/!])\s?(.*)$")
block_start = re.compile(r"^(\s*)/\*(?![*!])\s?(.*)$")
head_name = re.compile(r"^((?:[A-Z][A-Za-z0-9]*::)*[A-Z][A-Za-z0-9]*)(?:<[^>]*>)?: ")
trailing = re.compile(r"^(.*[;,{]\s*)//(?![/!])\s?(.*)$")


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        text = f.read()
    lines = text.split("\n")
    out = []
    head = True  # still in the comment at the head of the file
    head_class = None
    in_block = False
    for line in lines:
        if in_block:
            out.append(line)
            if "*/" in line:
                in_block = False
            continue
        m = line_comment.match(line)
        if m:
            if head and not out:
                # One line for one line, so that Doxygen's line numbers are the file's. A head
                # comment "Name: text" describes the class of that name.
                named = head_name.match(m.group(2))
                cls = named.group(1) if named else None
                if cls and re.search(r"\bclass\s+(ZEMBRA_EXPORT\s+)?" + cls.split("::")[-1] +
                                     r"\b[^;]*$", text, re.M):
                    head_class = cls
                    out.append("/** \\file */ /// " + m.group(2))
                else:
                    out.append("/** \\file */ /// " + m.group(2))
            elif head:
                out.append("/// " + m.group(2))
            else:
                out.append(m.group(1) + "/// " + m.group(2))
            continue
        m = block_start.match(line)
        if m:
            if head and not out:
                out.append(m.group(1) + "/** \\file */ /** " + m.group(2))
            else:
                out.append(m.group(1) + "/** " + m.group(2))
            in_block = "*/" not in line
            continue
        if head and line.strip() != "":
            head = False
            # The class the head comment names: a command at the end of the comment's last line.
            if head_class and out and "///" in out[-1]:
                out[-1] += " \\class Zembra::" + head_class
        m = trailing.match(line)
        if m and not m.group(1).strip().startswith("}"):
            out.append(m.group(1) + "///< " + m.group(2))
            continue
        out.append(line)
    sys.stdout.write("\n".join(group(out)))


declaration = re.compile(r"^\s*[A-Za-z_~].*[;}]\s*(///<.*)?$")


def group(lines):
    """Marks a run of two or more one-line declarations under a /// comment as a group."""
    out = list(lines)
    i = 0
    while i < len(out):
        starts = out[i].lstrip()
        if (starts.startswith("/// ") and not starts.startswith("/// \\")) or \
                starts.startswith("/** ") and not starts.startswith("/** \\"):
            j = i
            if starts.startswith("/**"):
                while j < len(out) and "*/" not in out[j]:
                    j += 1
            else:
                while j + 1 < len(out) and out[j + 1].lstrip().startswith("///"):
                    j += 1
            k = j
            while k + 1 < len(out) and declaration.match(out[k + 1]) and "~" not in out[k + 1] \
                    and not out[k + 1].lstrip().startswith(("public", "private", "protected")):
                k += 1
            if k - j >= 2:
                out[i] = out[i].replace("/// ", "/** @{ */ /// ", 1) if starts.startswith("///") \
                    else out[i].replace("/** ", "/** @{ */ /** ", 1)
                out[k] = out[k] + " /** @} */"
            i = k + 1
        else:
            i += 1
    return out


if __name__ == "__main__":
    main()
