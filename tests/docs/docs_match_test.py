#!/usr/bin/env python3
"""README, the manual pages and the list of packages say the same: every option,
setting, keyword, event, outcome and exit code that README names for a program is
found in that program's manual page (and every option in its --help, when the build
directory is given), and README's Debian package line is scripts/packages.
Usage: docs_match_test.py SOURCE_DIR [BUILD_DIR]"""
import os
import re
import shlex
import subprocess
import sys
import unittest

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else None


def read(*parts):
    with open(os.path.join(SOURCE, *parts), encoding='utf-8') as f:
        return f.read()


README = read('README.md')


def section(title, whole=True):
    """README's section of that heading, to the next heading of its level (or, when not
    `whole`, to the next heading at all)."""
    match = re.search(r'^(#+) ' + re.escape(title) + r'\n', README, re.M)
    if not match:
        raise AssertionError('README has no section "%s"' % title)
    level = len(match.group(1))
    stop = r'^#{1,%d} ' % level if whole else r'^#+ '
    rest = README[match.end():]
    # Headings inside code blocks are no headings.
    text, fenced = [], False
    for line in rest.splitlines(keepends=True):
        if line.startswith('```'):
            fenced = not fenced
        elif not fenced and re.match(stop, line):
            break
        text.append(line)
    return ''.join(text)


def paragraph(text, start):
    """The paragraph of `text` that begins with `start`."""
    for block in re.split(r'\n\s*\n', text):
        if block.strip().startswith(start):
            return block
    raise AssertionError('no paragraph begins with "%s"' % start)


def first_cells(text, header):
    """The first cells of the rows of the table in `text` whose header row begins with
    `header`."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith('| ' + header):
            cells = []
            for row in lines[i + 2:]:
                if not row.startswith('|'):
                    break
                cells.append(row.split('|')[1].strip())
            return cells
    raise AssertionError('no table whose header begins with "%s"' % header)


def row(text, header, first):
    """The cells after the first of the row that begins with `first`, in that table."""
    for line in text.splitlines():
        if line.startswith('| ' + first + ' |'):
            return '|'.join(line.split('|')[2:])
    raise AssertionError('no row "%s" in the table "%s"' % (first, header))


def ticked(text):
    return re.findall(r'`([^`]+)`', text)


def man_text(name):
    """The words of a manual page as a reader sees them: font changes and escapes gone,
    the arguments of the font macros joined as groff joins them."""
    out = []
    for line in read('docs', 'man', name).splitlines():
        line = line.replace('\\-', '-').replace('\\(:a', 'ä').replace('\\e', '\\')
        line = re.sub(r'\\f[BIRP]', '', line)
        if line.startswith('.'):
            macro, _, rest = line[1:].partition(' ')
            if macro in ('B', 'I', 'SH', 'SS', 'TP', 'PP', 'br', 'nf', 'fi', 'TH', 'RS', 'RE', 'IP'):
                out.append(rest.replace('"', ''))
            elif re.fullmatch(r'[BIR]{2}', macro):
                try:
                    out.append(''.join(shlex.split(rest, posix=True)))
                except ValueError:
                    out.append(rest)
            continue
        out.append(line)
    return re.sub(r'\s+', ' ', ' '.join(out))


def env_name(token):
    return re.match(r'[A-Z][A-Z0-9_]*', token).group(0)


def program_options(text):
    return sorted(set(re.findall(r'(?<![\w-])(--?[a-z][a-z0-9-]*)', text)))


def readme_names():
    """What README names, per manual page."""
    names = {}
    command_line = section('The command line')
    board = section('Running it from a board', whole=False)
    console = section('The sysop console: `sysopcon`', whole=False)
    door_side = console[console.index("The door's side"):]
    exits = section('Exit codes')
    names['chatdoor.1'] = {
        'option': [c.strip('`') for c in first_cells(command_line, 'Switch') if c.startswith('`')]
                  + ['--help', '--version'],
        'setting': sorted({env_name(t) for t in ticked(board) if re.fullmatch(r'(RA|FOSSIL)(=.*)?', t)}
                          | {env_name(c.strip('`')) for c in first_cells(door_side, 'Setting')}
                          | {t for t in ticked(paragraph(console, 'The default place')) if re.fullmatch(r'[A-Z_]+', t)}),
        'exit code': [c for c in first_cells(exits, 'Code')],
    }
    names['sysopcon.1'] = {
        'option': [o for c in first_cells(console, 'Option') for o in re.findall(r'--[a-z-]+', c)]
                  + ['--help', '--version'],
        'event': sorted(set(t for t in ticked(section('Events')) if re.fullmatch(r'[a-z-]+', t))),
        'exit code': re.findall(r'\b\d+\b', row(exits, 'Program', '`sysopcon`')),
    }
    names['tovak.cfg.5'] = {
        'keyword': [k for c in first_cells(section('TOVAK.CFG'), 'Keyword') for k in ticked(c)]
                   + [k for c in first_cells(section('Optional keywords'), 'Keyword') for k in ticked(c)],
        'outcome': [t for t in ticked(row(section('The page record (`PAGELOG`)'), 'Field', '5'))
                    if re.fullmatch(r'[a-z-]+( N)?', t)],
    }
    make_board = re.search(r'`(make_board DIR [^`]*)`', README).group(1)
    names['make_board.1'] = {
        'option': program_options(make_board) + ['--help', '--version'],
        'exit code': re.findall(r'\b\d+\b', row(exits, 'Program', '`make_board`')),
    }
    check = section('Checking a door directory: `chatdoor-check`')
    names['chatdoor-check.1'] = {
        'option': program_options(re.search(r'```\n(chatdoor-check [^\n]*)', check).group(1)) + ['--help', '--version'],
        'exit code': re.findall(r'\b\d+\b', row(exits, 'Program', '`chatdoor-check`')),
    }
    names['timeedit.1'] = {
        'option': ['--help', '--version'],
        'exit code': ['0', '2'],
    }
    return names


class ManualPagesMatchReadme(unittest.TestCase):
    def test_every_name_in_its_manual_page(self):
        for page, kinds in readme_names().items():
            text = man_text(page)
            for kind, found in kinds.items():
                self.assertTrue(found, 'README names no %s for %s: the test reads the wrong place' % (kind, page))
                for name in found:
                    with self.subTest(page=page, kind=kind, name=name):
                        found_there = re.search(r'(?<![\w-])' + re.escape(name) + r'(?![\w-])', text)
                        self.assertTrue(found_there, '%s: the %s %s that README names is missing' % (page, kind, name))

    @unittest.skipUnless(BUILD, 'no build directory given')
    def test_every_option_in_its_help(self):
        for page, kinds in readme_names().items():
            program = page.rsplit('.', 1)[0]
            if not page.endswith('.1'):
                continue
            usage = subprocess.run([os.path.join(BUILD, program), '--help'], stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=10).stdout.decode()
            for option in kinds['option']:
                with self.subTest(program=program, option=option):
                    self.assertTrue(re.search(r'(?<![\w-])' + re.escape(option) + r'(?![\w-])', usage),
                                    '%s --help does not name %s' % (program, option))

    def test_the_known_names_are_read(self):
        # The readers above find what README is known to name.
        names = readme_names()
        self.assertIn('DOOR_SYSOP_SOCKET', names['chatdoor.1']['setting'])
        self.assertIn('-s', names['chatdoor.1']['option'])
        self.assertTrue({'repeat', 'idle', 'error', 'signal', 'ended'} <= set(names['sysopcon.1']['event']))
        self.assertTrue({'error N', 'signal N', 'answered'} <= set(names['tovak.cfg.5']['outcome']))
        self.assertTrue({'PAGELOG', 'SECWAIT', 'COM'} <= set(names['tovak.cfg.5']['keyword']))
        self.assertIn('--door32', names['make_board.1']['option'])
        self.assertIn('--user', names['chatdoor-check.1']['option'])


class PackagesMatchReadme(unittest.TestCase):
    def test_readme_names_the_list(self):
        listed = [line.split()[0] for line in read('scripts', 'packages').splitlines()
                  if line.strip() and not line.startswith('#')]
        building = section('Building')
        line = re.search(r'^apt-get install (.*)$', building, re.M)
        self.assertIsNotNone(line, "README's Building has no apt-get install line")
        self.assertEqual(line.group(1).split(), listed)


if __name__ == '__main__':
    unittest.main(verbosity=1)
