#!/usr/bin/env python3
"""Reads the web engine SDK's C++ header and writes what mingw-w64 needs beside it.

  webview2_interfaces.py <WebView2.h> uuids <out.h>
      `__CRT_UUID_DECL` for every interface, so that `__uuidof(ICoreWebView2...)` works with GCC
      (the header names its interface ids only as `MIDL_INTERFACE("...")` strings).

  webview2_interfaces.py <WebView2.h> stubs <out.h> Interface [Interface ...]
      For each named interface a class `Stub<Interface>` that implements every method of it and of
      its bases (IUnknown excepted) by returning E_NOTIMPL. A stand-in implementation derives from
      it and overrides only what it serves, so it always matches the header it is built with.
"""
import re
import sys

INTERFACE = re.compile(
    r'MIDL_INTERFACE\("([0-9a-fA-F-]{36})"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\n\s*\};',
    re.S)
METHOD = re.compile(r'virtual\s+(?:/\*.*?\*/\s*)?HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0;', re.S)
COMMENT = re.compile(r'/\*.*?\*/', re.S)


def parse(text):
    interfaces = {}
    for guid, name, base, body in INTERFACE.findall(text):
        methods = []
        for method, params in METHOD.findall(body):
            params = ' '.join(COMMENT.sub('', params).split())
            methods.append((method, params))
        interfaces[name] = (guid, base, methods)
    return interfaces


def uuid_decl(name, guid):
    parts = guid.split('-')
    data4 = parts[3] + parts[4]
    bytes4 = ', '.join('0x' + data4[i:i + 2] for i in range(0, 16, 2))
    return f'__CRT_UUID_DECL({name}, 0x{parts[0]}, 0x{parts[1]}, 0x{parts[2]}, {bytes4})'


def write_uuids(interfaces, out):
    lines = ['#pragma once', '// Generated from the SDK header by webview2_interfaces.py.', '#include "WebView2.h"', '']
    lines += [uuid_decl(name, guid) for name, (guid, _, _) in sorted(interfaces.items())]
    out.write('\n'.join(lines) + '\n')


def chain(interfaces, name):
    methods, seen = [], set()
    while name in interfaces:
        _, base, own = interfaces[name]
        methods = own + methods
        name = base
    if name != 'IUnknown':
        sys.exit(f'webview2_interfaces.py: {name} is not an interface of the header')
    unique = []
    for method, params in methods:
        if method not in seen:
            seen.add(method)
            unique.append((method, params))
    return unique


def write_stubs(interfaces, names, out):
    lines = ['#pragma once', '// Generated from the SDK header by webview2_interfaces.py.',
             '#include "webview2_uuids.h"', '', '#pragma GCC diagnostic push',
             '#pragma GCC diagnostic ignored "-Wunused-parameter"',
             '// COM interfaces have no virtual destructor by design: objects end in their own Release.',
             '#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"', '']
    for name in names:
        if name not in interfaces:
            sys.exit(f'webview2_interfaces.py: the header has no interface {name}')
        lines.append(f'class Stub{name} : public {name} {{')
        lines.append('public:')
        for method, params in chain(interfaces, name):
            lines.append(f'    HRESULT STDMETHODCALLTYPE {method}({params}) override {{ return E_NOTIMPL; }}')
        lines.append('};')
        lines.append('')
    lines.append('#pragma GCC diagnostic pop')
    out.write('\n'.join(lines) + '\n')


def main():
    if len(sys.argv) < 4 or sys.argv[2] not in ('uuids', 'stubs'):
        sys.exit(__doc__)
    with open(sys.argv[1], encoding='utf-8', errors='replace') as f:
        interfaces = parse(f.read())
    if 'ICoreWebView2' not in interfaces:
        sys.exit('webview2_interfaces.py: no ICoreWebView2 in ' + sys.argv[1])
    with open(sys.argv[3], 'w', encoding='utf-8') as out:
        if sys.argv[2] == 'uuids':
            write_uuids(interfaces, out)
        else:
            write_stubs(interfaces, sys.argv[4:], out)


if __name__ == '__main__':
    main()
