// The checker's diagnostics as the page shows them: marks in the editor
// (the lint extension's diagnostics) and the rows of the problems list,
// each diagnostic with its notes (a hint on the token, or the place where
// the search for a label stopped). A diagnostic without notes is shown the
// same way, by its position, severity and message.
import { t } from './texts.js';

// A position of the checker (line, column in bytes of the line) as a range
// over the token there; a position outside the text is the end of it.
export function tokenRange(doc, line, column) {
  if (!line || line > doc.lines) return { from: doc.length, to: doc.length };
  const text = doc.line(line);
  const bytes = new TextEncoder().encode(text.text);
  const charAt = new TextDecoder().decode(bytes.slice(0, Math.max(0, (column || 1) - 1))).length;
  let end = charAt;
  while (end < text.length && !/[\s,()#]/.test(text.text[end])) end++;
  if (end === charAt) end = Math.min(text.length, charAt + 1);
  return { from: text.from + charAt, to: text.from + end };
}

const notesOf = (d) => (Array.isArray(d.notes) ? d.notes : []);
const samePlace = (d, n) => !n.line || (n.line === d.line && n.column === d.column);

// The marks of a check: each diagnostic at its token, its notes under its
// message; a note somewhere else is marked there too (severity info) and
// says which diagnostic it belongs to.
export function lintDiagnostics(doc, diagnostics) {
  const marks = [];
  for (const d of diagnostics) {
    const notes = notesOf(d);
    const noteLines = notes.map((n) => `${t('note')}: ${n.message}${samePlace(d, n) ? '' : t('noteLine', n.line)}`);
    marks.push({ ...tokenRange(doc, d.line, d.column), severity: d.severity, message: [d.message, ...noteLines].join('\n') });
    for (const n of notes) {
      if (samePlace(d, n)) continue;
      marks.push({
        ...tokenRange(doc, n.line, n.column),
        severity: 'info',
        message: `${t('note')}: ${n.message}\n${t('noteElsewhere', t(d.severity), d.line || '?', d.message)}`,
      });
    }
  }
  return marks;
}

// The problems list: a row a diagnostic and a row a note under it, as
// FILE:LINE:COLUMN: KIND: MESSAGE, each with the position to go to.
export function problemRows(file, diagnostics) {
  const where = (line, column) => (line ? `${file}:${line}:${column}:` : `${file}:`);
  const rows = [];
  for (const d of diagnostics) {
    rows.push({ kind: d.severity, line: d.line || 0, column: d.column || 0,
                text: `${where(d.line, d.column)} ${t(d.severity)}: ${d.message}` });
    for (const n of notesOf(d)) {
      rows.push({ kind: 'note', line: n.line || 0, column: n.column || 0,
                  text: `${where(n.line, n.column)} ${t('note')}: ${n.message}` });
    }
  }
  return rows;
}
