#!/usr/bin/env python3
"""Reads the resources of porch.exe straight from the PE file.

    porch_resources.py check EXE     every resource as the program needs it,
                                     and nothing else; system imports only
    porch_resources.py wm-icon EXE   compares the _NET_WM_ICON that `xprop
                                     -notype 32c _NET_WM_ICON` printed on
                                     stdin with the 32 x 32, 24-bit image
                                     of icon group 128

Prints one line per check and exits 1 if any check failed.
"""

import re
import struct
import sys

RT_ICON, RT_BITMAP, RT_DIALOG, RT_GROUP_ICON, RT_VERSION = 3, 2, 5, 14, 16

failures = 0


def check(passed, what):
    global failures
    print(('ok: ' if passed else 'FAIL: ') + what)
    if not passed:
        failures += 1
    return passed


class PeFile:
    """Sections, imports and the resource tree of a 32-bit PE image."""

    def __init__(self, path):
        with open(path, 'rb') as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b'MZ':
            raise ValueError('not an MZ executable')
        pe = struct.unpack_from('<I', d, 0x3C)[0]
        if d[pe:pe + 4] != b'PE\0\0':
            raise ValueError('no PE signature')
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from('<HHIIIHH', d, pe + 4)
        optional = pe + 24
        self.magic, = struct.unpack_from('<H', d, optional)
        if self.magic != 0x10B:
            raise ValueError('not a PE32 image')
        self.subsystem, = struct.unpack_from('<H', d, optional + 68)
        directories = optional + 96
        self.dirs = [struct.unpack_from('<II', d, directories + 8 * i) for i in range(16)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, va, rawsize, rawptr = struct.unpack_from('<8sIIII', d, table + 40 * i)
            self.sections.append((va, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError('RVA %#x is in no section' % rva)

    def cstring(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b'\0', start)].decode('ascii')

    def imports(self):
        rva, size = self.dirs[1]
        names, at = [], self.offset(rva)
        while True:
            descriptor = struct.unpack_from('<IIIII', self.data, at)
            if not any(descriptor):
                return names
            names.append(self.cstring(descriptor[3]))
            at += 20

    def resources(self):
        """{(type, name): bytes} for every resource, first language of each."""
        rva, _ = self.dirs[2]
        if not rva:
            return {}
        base = self.offset(rva)
        d = self.data

        def entries(directory):
            named, ids = struct.unpack_from('<HH', d, base + directory + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from('<II', d, base + directory + 16 + 8 * i)
                if key & 0x80000000:
                    length, = struct.unpack_from('<H', d, base + (key & 0x7FFFFFFF))
                    start = base + (key & 0x7FFFFFFF) + 2
                    key = d[start:start + 2 * length].decode('utf-16-le')
                yield key, target

        found = {}
        for rtype, types in entries(0):
            for name, names in entries(types & 0x7FFFFFFF):
                for _, leaf in entries(names & 0x7FFFFFFF):
                    data_rva, size, _, _ = struct.unpack_from('<IIII', d, base + leaf)
                    start = self.offset(data_rva)
                    found.setdefault((rtype, name), d[start:start + size])
        return found


def read_sz_or_ord(data, at):
    """A dialog template's name-or-ordinal field: (value, next offset)."""
    first, = struct.unpack_from('<H', data, at)
    if first == 0xFFFF:
        return struct.unpack_from('<H', data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from('<H', data, end)[0] != 0:
        end += 2
    return data[at:end].decode('utf-16-le'), end + 2


def align4(n):
    return (n + 3) & ~3


def parse_dialog(data):
    version, signature, _, ex_style, style, count, x, y, cx, cy = struct.unpack_from(
        '<HHIIIHhhhh', data, 0)
    if (version, signature) != (1, 0xFFFF):
        raise ValueError('not an extended dialog template')
    at = 26
    menu, at = read_sz_or_ord(data, at)
    window_class, at = read_sz_or_ord(data, at)
    caption, at = read_sz_or_ord(data, at)
    dialog = dict(style=style, ex_style=ex_style, rect=(x, y, cx, cy), menu=menu,
                  window_class=window_class, caption=caption, items=[])
    if style & 0x40:  # DS_SETFONT
        points, weight, italic, charset = struct.unpack_from('<HHBB', data, at)
        face, at = read_sz_or_ord(data, at + 6)
        dialog['font'] = (points, face)
    for _ in range(count):
        at = align4(at)
        _, item_ex_style, item_style, ix, iy, icx, icy, ident = struct.unpack_from(
            '<IIIhhhhI', data, at)
        item_class, at = read_sz_or_ord(data, at + 24)
        text, at = read_sz_or_ord(data, at)
        extra, = struct.unpack_from('<H', data, at)
        at += 2 + extra
        dialog['items'].append(dict(id=ident, style=item_style, ex_style=item_ex_style,
                                    rect=(ix, iy, icx, icy), window_class=item_class, text=text))
    return dialog


def parse_version(data):
    """(VS_FIXEDFILEINFO fields, {string name: value}, translations)."""
    def block(at):
        length, value_length, kind = struct.unpack_from('<HHH', data, at)
        key_end = at + 6
        while struct.unpack_from('<H', data, key_end)[0] != 0:
            key_end += 2
        key = data[at + 6:key_end].decode('utf-16-le')
        value_at = align4(key_end + 2)
        value_size = value_length * 2 if kind == 1 else value_length
        children_at = align4(value_at + value_size)
        return key, data[value_at:value_at + value_size], kind, children_at, at + length

    def children(start, end):
        at = start
        while at < end:
            child = block(at)
            yield child
            at = align4(child[4])

    key, fixed, _, first_child, end = block(0)
    if key != 'VS_VERSION_INFO':
        raise ValueError('no VS_VERSION_INFO')
    fields = struct.unpack('<13I', fixed)
    strings, translations = {}, []
    for name, _, _, sub, sub_end in children(first_child, end):
        if name == 'StringFileInfo':
            for _, _, _, table, table_end in children(sub, sub_end):
                for skey, value, _, _, _ in children(table, table_end):
                    strings[skey] = value.decode('utf-16-le').rstrip('\0')
        elif name == 'VarFileInfo':
            for vkey, value, _, _, _ in children(sub, sub_end):
                if vkey == 'Translation':
                    translations += [struct.unpack_from('<HH', value, i)
                                     for i in range(0, len(value), 4)]
    return fields, strings, translations


def bitmap_header(data):
    return struct.unpack_from('<IiiHHI', data, 0)  # size, width, height, planes, bits, compression


def icon_argb(image):
    """Pixels of one 24-bit icon image, top-down, as 0xAARRGGBB."""
    size, width, height, _, bits, _ = bitmap_header(image)
    if bits != 24:
        raise ValueError('only 24-bit icon images are decoded')
    height //= 2
    stride, mask_stride = align4(width * 3), align4((width + 7) // 8)
    colours = size
    masks = colours + stride * height
    pixels = []
    for y in range(height - 1, -1, -1):
        for x in range(width):
            b, g, r = image[colours + y * stride + 3 * x:colours + y * stride + 3 * x + 3]
            transparent = image[masks + y * mask_stride + x // 8] & (0x80 >> (x % 8))
            pixels.append(0 if transparent else 0xFF000000 | r << 16 | g << 8 | b)
    return width, height, pixels


def group_icon(resources, name):
    data = resources[(RT_GROUP_ICON, name)]
    _, kind, count = struct.unpack_from('<HHH', data, 0)
    entries = [struct.unpack_from('<BBBBHHIH', data, 6 + 14 * i) for i in range(count)]
    return kind, entries


def check_executable(path):
    pe = PeFile(path)
    check(pe.machine == 0x14C, 'a 32-bit x86 image')
    check(pe.subsystem == 2, 'a Windows GUI program')
    system = {'kernel32.dll', 'user32.dll', 'gdi32.dll', 'comctl32.dll', 'msvcrt.dll'}
    imported = [name.lower() for name in pe.imports()]
    check(set(imported) <= system, 'imports only system libraries: ' + ', '.join(imported))

    res = pe.resources()
    expected = {(RT_DIALOG, 102), (RT_BITMAP, 130), (RT_GROUP_ICON, 128), (RT_VERSION, 1)}
    expected |= {(RT_ICON, n) for n in range(1, 10)}
    check(set(res) == expected, 'resources are exactly dialog 102, bitmap 130, icon group 128 '
          'with its 9 images and the version block; found %s' % sorted(res, key=str))

    if (RT_DIALOG, 102) in res:
        check_dialog(parse_dialog(res[(RT_DIALOG, 102)]))
    if (RT_BITMAP, 130) in res:
        size, width, height, planes, bits, compression = bitmap_header(res[(RT_BITMAP, 130)])
        check((width, abs(height), bits, compression) == (500, 314, 24, 0),
              'bitmap 130 is 500 x 314 at 24 bits, uncompressed (%d x %d at %d)'
              % (width, height, bits))
        check(len(res[(RT_BITMAP, 130)]) >= size + 1500 * 314, 'bitmap 130 holds all its pixels')
    if (RT_GROUP_ICON, 128) in res:
        check_icons(res)
    if (RT_VERSION, 1) in res:
        check_version(*parse_version(res[(RT_VERSION, 1)]))


def is_class(window_class, ordinal, name):
    """Dialog controls name a system class by ordinal or by name."""
    if isinstance(window_class, int):
        return window_class == ordinal
    return window_class.lower() == name


def check_dialog(dialog):
    check(dialog['caption'] == 'Tidewell Prerequisites', 'dialog caption "%s"' % dialog['caption'])
    check(dialog['rect'] == (0, 0, 333, 222), 'dialog 333 x 222 units at 0,0: %s' % (dialog['rect'],))
    check(dialog['style'] == 0x90C000C8, 'dialog style 0x%08X, want 0x90C000C8' % dialog['style'])
    check(not dialog['style'] & 0x00080000, 'no system menu, so no close box')
    check(dialog.get('font') == (8, 'MS Shell Dlg'), 'dialog font %s' % (dialog.get('font'),))
    check(dialog['menu'] == '' and dialog['window_class'] == '', 'no menu, standard dialog class')
    items = {item['id']: item for item in dialog['items']}
    check(sorted(items) == [1, 2, 1002] and len(dialog['items']) == 3,
          'controls 1, 2 and 1002: %s' % [item['id'] for item in dialog['items']])
    WS_CHILD_VISIBLE, WS_TABSTOP = 0x50000000, 0x00010000
    buttons = [(1, 'Continue', (217, 200, 50, 16), 1), (2, 'Quit', (274, 200, 50, 16), 0)]
    for ident, text, rect, kind in buttons:
        item = items.get(ident)
        if not check(item is not None, 'control %d present' % ident):
            continue
        check(is_class(item['window_class'], 0x80, 'button') and item['text'] == text
              and item['rect'] == rect,
              'control %d is button "%s" at %s: %s "%s" %s'
              % (ident, text, rect, item['window_class'], item['text'], item['rect']))
        check(item['style'] & 0xF == kind and item['style'] & WS_CHILD_VISIBLE == WS_CHILD_VISIBLE
              and item['style'] & WS_TABSTOP,
              'control %d is a visible %spush button that takes the tab (style 0x%08X)'
              % (ident, 'default ' if kind else '', item['style']))
    picture = items.get(1002)
    if check(picture is not None, 'control 1002 present'):
        check(is_class(picture['window_class'], 0x82, 'static') and picture['style'] & 0x1F == 0x0E
              and picture['text'] == 130 and picture['rect'] == (0, 0, 333, 193)
              and picture['style'] & WS_CHILD_VISIBLE == WS_CHILD_VISIBLE,
              'control 1002 is a visible static picture of bitmap 130 at 0,0, 333 x 193: '
              '%s style 0x%08X image %s at %s' % (picture['window_class'], picture['style'],
                                                  picture['text'], picture['rect']))


def check_icons(res):
    kind, entries = group_icon(res, 128)
    check(kind == 1, 'icon group 128 holds icons')
    seen = set()
    for width, height, colours, _, planes, bits, size, ident in entries:
        image = res.get((RT_ICON, ident))
        if not check(image is not None, 'icon image %d present' % ident):
            continue
        _, iw, ih, iplanes, ibits, compression = bitmap_header(image)
        check(len(image) == size and (iw, ih, ibits, compression) == (width, 2 * height, bits, 0)
              and planes == iplanes == 1 and colours == (16 if bits == 4 else 0),
              'icon image %d is %d x %d at %d bits and agrees with its group entry'
              % (ident, iw, ih // 2, ibits))
        seen.add((width, height, bits))
    want = {(s, s, b) for s in (48, 32, 16) for b in (4, 8, 24)}
    check(seen == want and len(entries) == 9,
          'icon group 128 has 48, 32 and 16 pixel images at 4, 8 and 24 bits: %s' % sorted(seen))


def check_version(fields, strings, translations):
    signature, _, file_ms, file_ls, product_ms, product_ls = fields[:6]
    check(signature == 0xFEEF04BD, 'fixed version information present')
    check((file_ms, file_ls) == (0x00010000, 0x00000001), 'file version 1.0.0.1')
    check((product_ms, product_ls) == (0x00010000, 0x00000001), 'product version 1.0.0.1')
    check(fields[8] == 0x00040004 and fields[9] == 1, 'a 32-bit Windows application')
    check(strings.get('FileVersion') == '1.0.0.1' and strings.get('ProductVersion') == '1.0.0.1',
          'version strings 1.0.0.1')
    for name in ('CompanyName', 'FileDescription', 'ProductName'):
        check('Tidewell' in strings.get(name, ''), '%s names the product family: "%s"'
              % (name, strings.get(name)))
    check((0x409, 1200) in translations, 'strings are declared as US English, Unicode')


def compare_wm_icon(path, xprop_output):
    """The window's _NET_WM_ICON against icon group 128 at 32 x 32, 24 bits."""
    pe = PeFile(path)
    res = pe.resources()
    _, entries = group_icon(res, 128)
    ident = next(e[7] for e in entries if e[0] == 32 and e[5] == 24)
    width, height, pixels = icon_argb(res[(RT_ICON, ident)])
    values = [int(v) for v in re.findall(r'\d+', xprop_output.partition('=')[2])]
    icons, at = [], 0
    while at + 2 <= len(values):
        w, h = values[at], values[at + 1]
        icons.append((w, h, values[at + 2:at + 2 + w * h]))
        at += 2 + w * h
    check(bool(icons), 'the window publishes an icon (%d values)' % len(values))
    for w, h, argb in icons:
        check((w, h) == (width, height) and argb == pixels,
              'published %d x %d icon is icon 128 at 32 x 32, 24 bits' % (w, h))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == 'check':
        check_executable(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == 'wm-icon':
        compare_wm_icon(sys.argv[2], sys.stdin.read())
    else:
        sys.exit(__doc__)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
