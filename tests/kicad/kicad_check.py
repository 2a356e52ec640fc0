"""What KiCad itself makes of a delivered library, printed as JSON.

Run with Debian's python3 (KiCad's `pcbnew` module). For every footprint
asked for as LIB:NAME, the entry LIB of the given fp-lib-table is looked up,
its path expanded by KiCad and the footprint loaded from it by KiCad; each
3D model path is expanded by KiCad. The Footprint field of every symbol of
the given symbol libraries is resolved the same way.

    kicad_check.py --fp-table FILE [--board FILE.kicad_pcb] [--symbols FILE]... LIB:NAME...
"""
import argparse
import json
import os
import re
import sys

import pcbnew

# A table line as KiCad writes it: values quoted (escapes inside) or bare.
VALUE = r'(?:"((?:[^"\\]|\\.)*)"|([^\s()"]+))'
ENTRY = re.compile(r'\(lib\s+\(name\s+' + VALUE + r'\)\s*\(type\s+' + VALUE + r'\)\s*\(uri\s+' + VALUE + r'\)')
STRING = r'"((?:[^"\\]|\\.)*)"'
FIELD = re.compile(r'\(property\s+"Footprint"\s+' + STRING)


def unescape(text):
    return re.sub(r'\\(.)', r'\1', text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--fp-table', required=True)
    parser.add_argument('--board')
    parser.add_argument('--symbols', action='append', default=[])
    parser.add_argument('footprints', nargs='*')
    args = parser.parse_args()

    project = None
    if args.board:
        # Loading the board makes its folder the project, which ${KIPRJMOD} names.
        project = pcbnew.LoadBoard(args.board).GetProject()

    with open(args.fp_table, encoding='utf-8') as f:
        table = {unescape(m.group(1) if m.group(1) is not None else m.group(2)):
                 unescape(m.group(5) if m.group(5) is not None else m.group(6)) for m in ENTRY.finditer(f.read())}

    def load(lib_id):
        lib, _, name = lib_id.partition(':')
        result = {'id': lib_id, 'loaded': False}
        if lib not in table:
            result['error'] = 'no entry %s in the table' % lib
            return result
        uri = pcbnew.ExpandEnvVarSubstitutions(table[lib], project)
        result['library'] = uri
        footprint = pcbnew.FootprintLoad(uri, name)
        if footprint is None:
            result['error'] = 'KiCad could not load it'
            return result
        result['loaded'] = True
        result['name'] = str(footprint.GetFPID().GetLibItemName())
        result['pads'] = footprint.GetPadCount()
        models = []
        for model in footprint.Models():
            path = pcbnew.ExpandEnvVarSubstitutions(model.m_Filename, project)
            entry = {'path': model.m_Filename, 'expanded': path, 'exists': os.path.isfile(path),
                     'offset': [model.m_Offset.x, model.m_Offset.y, model.m_Offset.z],
                     'rotate': [model.m_Rotation.x, model.m_Rotation.y, model.m_Rotation.z],
                     'scale': [model.m_Scale.x, model.m_Scale.y, model.m_Scale.z]}
            if entry['exists']:
                with open(path, 'rb') as f:
                    entry['step'] = f.read(13) == b'ISO-10303-21;'
            models.append(entry)
        result['models'] = models
        return result

    report = {'footprints': [load(i) for i in args.footprints], 'symbol_footprints': []}
    for library in args.symbols:
        with open(library, encoding='utf-8') as f:
            for m in FIELD.finditer(f.read()):
                report['symbol_footprints'].append(load(unescape(m.group(1))))
    json.dump(report, sys.stdout)
    print()


if __name__ == '__main__':
    main()
