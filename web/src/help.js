// The help panel: the language reference drawn from the module's tables
// (every instruction with its operands, encoding and effect, the
// directives, the console ports), the exit statuses of a run, the keys,
// and how this dialect differs from the MIPS of the textbooks. The texts
// are those of the editor's hovers, in the page's language.
import { t } from './texts.js';
import { markdownContent, inline } from './markdown.js';
import { SHORTCUTS, EDITOR_KEYS } from './keys.js';

const hex = (value, digits) => (value >>> 0).toString(16).padStart(digits, '0');

function element(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (className) e.className = className;
  return e;
}

function section(id, title, ...content) {
  const part = element('section', undefined, 'help-section');
  part.id = id;
  part.setAttribute('aria-labelledby', `${id}-title`);
  const heading = element('h3', title);
  heading.id = `${id}-title`;
  part.append(heading, ...content);
  return part;
}

function table(headings, rows) {
  const tableElement = element('table', undefined, 'help-table');
  const head = tableElement.createTHead().insertRow();
  for (const h of headings) {
    const th = element('th', h);
    th.scope = 'col';
    head.append(th);
  }
  const body = tableElement.createTBody();
  for (const cells of rows) {
    const tr = body.insertRow();
    for (const cell of cells) {
      const td = tr.insertCell();
      if (cell instanceof Node) td.append(cell);
      else td.textContent = cell;
    }
  }
  return tableElement;
}

// The encoding of a row: the opcode and, where rows share it, the field
// and value that tell them apart.
function encoding(row) {
  const opcode = `opcode 0x${hex(row.opcode, 2)}`;
  return row.selector === 'opcode' ? opcode : `${opcode}, ${row.selector} 0x${hex(row.subcode, 2)}`;
}

// The effect of a row and its quirks, from the hover's text without its
// first line's shape (the table has its own column for it).
function effectOf(row) {
  const [first, , ...rest] = row.text.split('\n\n');
  const effect = first.replace(/^\*\*[^*]+\*\* — /, '');
  const box = document.createElement('div');
  box.append(inline(element('span'), effect));
  const quirks = rest.join('\n\n');
  if (quirks) box.append(markdownContent(quirks, 'help-quirks'));
  return box;
}

export function renderHelp(container, reference) {
  const statuses = [0, 1, 2, 3].map((status) => [String(status), t(`status${status}`)]);
  const keyRows = [...new Map(SHORTCUTS.map(([key, , text]) => [key, t(text)])).entries()];
  const mnemonic = (row) => {
    const code = element('code', `${row.mnemonic} ${row.shape}`);
    code.id = `help-${row.mnemonic}`;
    return code;
  };
  const differences = element('ul');
  for (const text of reference.differences) differences.append(inline(element('li'), text));
  const foreign = table([t('helpWord'), t('helpInstead')],
    reference.foreign.map((f) => [element('code', f.word), inline(element('span'), f.hint)]));
  container.replaceChildren(
    element('h2', t('helpTitle')),
    element('p', t('helpIntro')),
    section('help-keys', t('helpKeys'),
      table([t('helpKey'), t('helpDoes')], [...keyRows, ...EDITOR_KEYS.map(([key, text]) => [key, t(text)])])),
    section('help-instructions', t('helpInstructions'),
      element('p', t('helpOperands')),
      table([t('helpInstruction'), t('helpFormat'), t('helpEncoding'), t('helpFields'), t('helpEffect')],
        reference.instructions.map((row) => [mnemonic(row), row.format.toUpperCase(), encoding(row), row.fields, effectOf(row)]))),
    section('help-directives', t('helpDirectives'),
      table([t('helpDirective'), t('helpEffect')], reference.directives.map((d) => {
        const [first] = d.text.split('\n\n');
        const shape = /^\*\*([^*]+)\*\*/.exec(first);
        return [element('code', shape ? shape[1] : d.keyword), inline(element('span'), first.replace(/^\*\*[^*]+\*\* — /, ''))];
      }))),
    section('help-ports', t('helpPorts'),
      table([t('helpAddress'), t('helpPort'), t('helpEffect')],
        reference.ports.map((p) => [element('code', `&${hex(p.address, 4)}`), p.name, p.effect]))),
    section('help-statuses', t('helpStatuses'), table([t('helpStatus'), t('helpWhen')], statuses)),
    section('help-differences', t('helpDifferences'), differences, element('p', t('helpForeign')), foreign),
  );
}
