#!/usr/bin/env python3
"""Makes a manual page from the sections of README.md that name it.

    mkman.py README PAGE SECTION OUT [--version TEXT] [--help-output FILE HEADING]

README marks the parts of a page with HTML comments, which do not show
when the README is read:

    <!-- man PAGE SECTION "what it is" -->   starts the page (NAME from it)
    <!-- man PAGE HEADING -->               starts a part under .SH HEADING
    <!-- /man -->                           ends the part

A part may hold its own headings as lines of bold capitals ("**OPTIONS**").
Paragraphs, "- " lists, indented code blocks, pipe tables and inline
`code`, **bold**, *italic* and [links](...) are turned into man(7) requests.
--help-output adds a program's own --help text, as it is, under HEADING.
"""
import re
import sys

MARK = re.compile(r'^<!--\s*man\s+(\S+)\s+(.*?)\s*-->\s*$')
END = re.compile(r'^<!--\s*/man\s*-->\s*$')
BOLD_HEADING = re.compile(r'^\*\*([A-Z][A-Z0-9 ]+)\*\*\s*$')


# A program as the README runs it from the build folder ("build/svexport")
# is, on an installed page, the command on the PATH ("svexport").
BUILD_PATH = re.compile(r'(?<![\w./-])build/(?=[A-Za-z_][\w-]*\b(?!/))')


def escape(text):
    """Plain text for roff: backslashes and hyphens escaped, other than ASCII
    as groff's Unicode glyphs."""
    text = BUILD_PATH.sub('', text)
    text = text.replace('\\', '\\e').replace('-', '\\-')
    return ''.join(c if ord(c) < 128 else '\\[u%04X]' % ord(c) for c in text)


def inline(text):
    """Markdown inline markup to roff fonts."""
    out = []
    pos = 0
    pattern = re.compile(r'`([^`]+)`|\*\*(.+?)\*\*|(?<![\w*])\*([^*\s][^*]*?)\*(?!\w)|'
                         r'!\[([^\]]*)\]\([^)]*\)|\[([^\]]+)\]\([^)]*\)')
    for m in pattern.finditer(text):
        out.append(escape(text[pos:m.start()]))
        code, bold, italic, image, link = m.groups()
        if code is not None:
            out.append('\\fB' + escape(code) + '\\fR')
        elif bold is not None:
            out.append('\\fB' + escape(bold) + '\\fR')
        elif italic is not None:
            out.append('\\fI' + escape(italic) + '\\fR')
        elif image is not None:
            out.append(escape(image))
        else:
            out.append(escape(link))
        pos = m.end()
    out.append(escape(text[pos:]))
    return ''.join(out)


def line_out(text):
    """A text line that roff will not take for a request."""
    text = text.strip()
    if text.startswith('.') or text.startswith("'"):
        text = '\\&' + text
    return text


def pre_out(text):
    """A line of preformatted text, its indent kept."""
    if text.lstrip().startswith('.') or text.lstrip().startswith("'"):
        return '\\&' + text
    return text


def cells(row):
    row = row.strip()
    if row.startswith('|'):
        row = row[1:]
    if row.endswith('|'):
        row = row[:-1]
    return [c.strip() for c in row.split('|')]


def convert(lines):
    """Markdown lines of one part to roff lines."""
    out = []
    i = 0
    n = len(lines)
    while i < n:
        line = lines[i].rstrip('\n')
        if not line.strip():
            i += 1
            continue
        m = BOLD_HEADING.match(line)
        if m:
            out.append('.SH ' + m.group(1))
            i += 1
            if m.group(1) == 'NAME':  # "page - what it is", as whatis reads it
                text = []
                while i < n and lines[i].strip():
                    text.append(lines[i].strip())
                    i += 1
                out.append(line_out(inline(' '.join(text))))
            continue
        if line.startswith('#'):  # a README heading inside a part: the part names it
            i += 1
            continue
        if line.startswith('    '):  # a code block, up to the next unindented line
            out += ['.PP', '.RS 4', '.nf']
            block = []
            while i < n and (lines[i].startswith('    ') or not lines[i].strip()):
                block.append(lines[i].rstrip('\n')[4:])
                i += 1
            while block and not block[-1].strip():
                block.pop()
            out += [pre_out(escape(b)) if b.strip() else '' for b in block]
            out += ['.fi', '.RE']
            continue
        if line.lstrip().startswith('|'):  # a table: one tagged paragraph a row
            header = cells(line)
            i += 1
            if i < n and re.match(r'^\s*\|[\s:|-]+\|\s*$', lines[i]):
                i += 1
            while i < n and lines[i].lstrip().startswith('|'):
                row = cells(lines[i])
                i += 1
                out += ['.TP', line_out(inline(row[0]) or '\\&')]
                rest = []
                for head, cell in zip(header[1:], row[1:]):
                    if not cell:
                        continue
                    rest.append(inline(cell) if len(header) == 2 else
                                inline(head) + ': ' + inline(cell))
                out.append(line_out('; '.join(rest) or '\\&'))
            continue
        if re.match(r'^\s*[-*] ', line):  # a list item with its continuation lines
            text = re.sub(r'^\s*[-*] ', '', line)
            i += 1
            while (i < n and lines[i].strip() and lines[i].startswith('  ') and
                   not re.match(r'^\s*[-*] ', lines[i])):
                text += ' ' + lines[i].strip()
                i += 1
            out += ['.IP \\(bu 2', line_out(inline(text))]
            continue
        # A paragraph, up to a blank line or another block.
        para = []
        while (i < n and lines[i].strip() and not lines[i].startswith('    ') and
               not lines[i].lstrip().startswith('|') and not BOLD_HEADING.match(lines[i]) and
               not re.match(r'^\s*[-*] ', lines[i]) and not lines[i].startswith('#')):
            para.append(lines[i].strip())
            i += 1
        out += ['.PP'] + [line_out(inline(p)) for p in para]
    return out


def main(argv):
    args = argv[1:]
    version = ''
    help_parts = []
    while '--version' in args:
        k = args.index('--version')
        version = args[k + 1]
        del args[k:k + 2]
    while '--help-output' in args:
        k = args.index('--help-output')
        help_parts.append((args[k + 1], args[k + 2]))
        del args[k:k + 3]
    if len(args) != 4:
        sys.stderr.write(__doc__)
        return 2
    readme, page, section, out_path = args

    with open(readme, encoding='utf-8') as f:
        lines = f.readlines()
    summary = None
    started = False
    first = None
    parts = []  # (heading or None, lines)
    current = None
    for number, line in enumerate(lines, 1):
        m = MARK.match(line)
        if m:
            if current is not None:
                sys.stderr.write('%s:%d: a man part starts inside another\n' % (readme, number))
                return 1
            if m.group(1) != page:
                continue
            rest = m.group(2)
            s = re.match(r'^(\d)(\s+"(.*)")?$', rest)
            if s:
                if s.group(1) != section:
                    sys.stderr.write('%s:%d: %s is a page of section %s, not %s\n' %
                                     (readme, number, page, s.group(1), section))
                    return 1
                started = True
                summary = s.group(3)
                current = (None, [])
                first = current  # the page's opening part, wherever it stands
            else:
                current = (rest.strip('"'), [])
            continue
        if END.match(line):
            if current is not None:
                parts.append(current)
                current = None
            continue
        if current is not None:
            current[1].append(line)
    if current is not None:
        sys.stderr.write('%s: the last man part of %s is not ended\n' % (readme, page))
        return 1
    if not started:
        sys.stderr.write('%s: no part starts the page %s(%s)\n' % (readme, page, section))
        return 1
    # NAME and the opening part come first, as man(7) has it, even when the
    # README describes something of the page (the variants) above it.
    parts.remove(first)
    parts.insert(0, first)

    roff = ['.\\" Made from README.md by tools/man/mkman.py: edit the README, not this file.',
            '.TH %s %s "" "%s" "User Commands"' % (escape(page.upper()), section,
                                                   escape(version)),
            ]
    if summary is not None:
        roff += ['.SH NAME', '%s \\- %s' % (escape(page), inline(summary))]
    for heading, body in parts:
        text = convert(body)
        if heading:
            roff.append('.SH ' + heading.upper())
        elif text and not text[0].startswith('.SH'):
            roff.append('.SH DESCRIPTION')  # the page's first part, after its NAME
        roff += text
    for path, heading in help_parts:
        with open(path, encoding='utf-8') as f:
            text = f.read().rstrip('\n').split('\n')
        roff += ['.SH ' + heading.upper(), '.nf']
        roff += [pre_out(escape(t)) if t.strip() else '' for t in text]
        roff.append('.fi')
    if '.SH NAME' not in roff:
        sys.stderr.write('%s: the page %s(%s) has no NAME\n' % (readme, page, section))
        return 1
    with open(out_path, 'w', encoding='utf-8') as f:
        f.write('\n'.join(roff) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
