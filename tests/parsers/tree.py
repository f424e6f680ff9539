"""tree.py -- reads pages with an HTML5 parser and with an XML parser.

    /usr/bin/python3 tree.py FILE...

For each file, parses its bytes with html5lib (the HTML5 parsing algorithm
that browsers follow for text/html) and with Python's XML parser (expat),
and compares the two element trees: element names with their namespace,
attributes with their values, and text.  Prints one line per file,

    FILE: same N

with the number of elements, or

    FILE: differs at PATH: HTML ... XML ...

at the first difference, or

    FILE: not XML: REASON

Exits 0 when every file reads the same, 1 otherwise.

What the two parsers may legitimately differ in is left out of the
comparison: comments and processing instructions, the xmlns attributes
(namespace declarations to XML, plain attributes to html5lib), and text
that is only white space between elements (an HTML parser moves or drops
it, for example the line end after </body>).  Text with anything else in
it must be the same, character for character, in the same place.
"""

import sys
import xml.etree.ElementTree as ET

import html5lib


def is_element(node):
    # html5lib's etree builder gives comments a tag that is a function.
    return isinstance(node.tag, str)


def canon(elem):
    """The element as (tag, attributes, children); children are texts and
    elements, adjacent texts joined, white space alone left out."""
    attrs = tuple(sorted((k, v) for k, v in elem.attrib.items()
                         if k != "xmlns" and not k.startswith("xmlns:")))
    children = []
    pending = [elem.text or ""]

    def flush():
        text = "".join(pending)
        pending.clear()
        if text.strip():
            children.append(text)

    for child in elem:
        if is_element(child):
            flush()
            children.append(canon(child))
        pending.append(child.tail or "")
    flush()
    return (elem.tag, attrs, tuple(children))


def count(tree):
    return 1 + sum(count(c) for c in tree[2] if isinstance(c, tuple))


def describe(node):
    if node is None:
        return "nothing"
    if isinstance(node, str):
        return "text %r" % node[:60]
    return "<%s %s> with %d children" % (node[0], dict(node[1]), len(node[2]))


def first_difference(a, b, path):
    """The path to the first place where trees a and b differ, or None."""
    if isinstance(a, str) or isinstance(b, str) or a[:2] != b[:2]:
        return (path, a, b) if a != b else None
    here = "%s/%s" % (path, a[0].split("}")[-1])
    for i in range(max(len(a[2]), len(b[2]))):
        x = a[2][i] if i < len(a[2]) else None
        y = b[2][i] if i < len(b[2]) else None
        if x is None or y is None:
            return ("%s[%d]" % (here, i), x, y)
        found = first_difference(x, y, "%s[%d]" % (here, i))
        if found:
            return found
    return None


def check(path):
    with open(path, "rb") as f:
        data = f.read()
    html = canon(html5lib.parse(data, treebuilder="etree",
                                namespaceHTMLElements=True))
    try:
        xml = canon(ET.fromstring(data))
    except ET.ParseError as e:
        return False, "not XML: %s" % e
    if html == xml:
        return True, "same %d" % count(html)
    where, a, b = first_difference(html, xml, "")
    return False, "differs at %s: HTML %s, XML %s" % (
        where or "/", describe(a), describe(b))


def main(paths):
    ok = True
    for path in paths:
        same, line = check(path)
        ok = ok and same
        print("%s: %s" % (path, line))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
