#!/usr/bin/env python3
"""Doxygen input filter for the public C headers.

The headers are commented in plain C: a comment block before a declaration (or before a run of
consecutive declarations it covers together) and a trailing comment after a member or a macro.
This filter hands Doxygen the same text with those comments marked as documentation:

  /* text */ before a declaration  ->  /** text */; the functions declared right after it
                                       that end in "/* as above */" share it with the first
                                       (one member group whose members all carry that text);
  code /* text */                  ->  code /**< text */.

Banner lines (/* ---- */ and the boxed section titles) and notes in parentheses stay plain
comments. Line numbers are kept, so Doxygen's messages point at the real header lines.
"""
import re
import sys

BANNER = re.compile(r"^/\* (-{10,}|.*\S\s{3,}) \*/$|^/\* \(.*\) \*/$")
AS_ABOVE = re.compile(r"\s*/\* as above(: the same function)? \*/")
TRAILING = re.compile(r"^(\s*\S.*?)/\*(?!\*)(.*)$")


def is_declaration_start(line):
    return line.startswith("STRATA_API ") or line.startswith("LODE_EMU_API ")


def main(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out = []
    i = 0
    n = len(lines)
    while i < n:
        line = lines[i]
        if line.startswith("/*") and not line.startswith("/**") and not BANNER.match(line):
            # A comment block at the left margin: collect it.
            start = i
            while "*/" not in lines[i]:
                i += 1
            block = lines[start:i + 1]
            i += 1
            # The function declaration below it, and the ones after that which say they share
            # it ("/* as above */"), each up to its ';'.
            decls = []
            j = i
            while j < n and is_declaration_start(lines[j]):
                k = j
                depth = 0
                while True:
                    depth += lines[k].count("(") - lines[k].count(")")
                    if depth <= 0 and lines[k].split("/*")[0].rstrip().endswith(";"):
                        break
                    k += 1
                if decls and not AS_ABOVE.search(lines[k]):
                    break
                decls.append((j, k))
                j = k + 1
            block[0] = "/**" + block[0][2:]
            if start == 0:
                block[0] += " @file"  # the header's own comment describes the file
            if len(decls) >= 2:
                # Member group: the comment documents the first member and is distributed.
                block[0] = "/**@{*/ " + block[0]
                last = decls[-1][1]
                body = [AS_ABOVE.sub("", l).rstrip() for l in lines[i:last + 1]]
                body[-1] = body[-1] + " /**@}*/"
                out.extend(block + body)
                i = last + 1
            else:
                out.extend(block)
            continue
        out.append(trailing(line))
        i += 1
    sys.stdout.write("\n".join(out))


def trailing(line):
    m = TRAILING.match(line)
    if m and not m.group(1).lstrip().startswith(("*", "/")) and not m.group(2).startswith("<"):
        return m.group(1) + "/**<" + m.group(2)
    return line


if __name__ == "__main__":
    main(sys.argv[1])
