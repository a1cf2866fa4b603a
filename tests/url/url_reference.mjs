// Prints Node's own URL parse of every row of a case table as JSON, for url_test: the Node version
// that produced it and one case per line. url_expected.json is this script's output under Node 20,
// checked in unedited; after changing url_cases.txt, regenerate it from the repository root with
//   node tests/url/url_reference.mjs tests/url/url_cases.txt > tests/url/url_expected.json
// Row syntax: one input per line; blank lines and lines starting with '#' are skipped. Escapes:
// \t \n \r \0 \\ \xHH (code point U+00HH) and \u{H...} (any code point).
import { readFileSync } from 'node:fs';

function unescape(row, lineNo) {
  return row.replace(/\\(x[0-9a-fA-F]{2}|u\{[0-9a-fA-F]+\}|.)/g, (_, e) => {
    switch (e[0]) {
      case 't': return '\t';
      case 'n': return '\n';
      case 'r': return '\r';
      case '0': return '\0';
      case '\\': return '\\';
      case 'x': return String.fromCodePoint(parseInt(e.slice(1), 16));
      case 'u': return String.fromCodePoint(parseInt(e.slice(2, -1), 16));
      default: throw new Error(`line ${lineNo}: unknown escape \\${e}`);
    }
  });
}

const lines = readFileSync(process.argv[2], 'utf8').split('\n');
const out = [];
lines.forEach((row, i) => {
  if (row === '' || row.startsWith('#')) return;
  const input = unescape(row, i + 1);
  const entry = { line: i + 1, row, input };
  try {
    const u = new URL(input);
    Object.assign(entry, {
      ok: true, href: u.href, protocol: u.protocol, username: u.username, password: u.password,
      hostname: u.hostname, port: u.port, pathname: u.pathname, search: u.search, hash: u.hash,
      origin: u.origin,
    });
  } catch (e) {
    entry.ok = false;
  }
  out.push(entry);
});
process.stdout.write(`{"node": ${JSON.stringify(process.version)}, "cases": [\n` +
                     out.map((entry) => JSON.stringify(entry)).join(',\n') + '\n]}\n');
