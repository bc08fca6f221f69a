// The machine word made visible: its 32 bits with the fields of its format
// coloured and named (opcode, rs, rt, rd, shamt, funct, immediate, target)
// and their values, and how the assembler built it from the tokens (the
// trace lines of mips -d, each token joined to the field it went into).
// The rows come from the module's instruction table (the reference).
import { t } from './texts.js';

const hex = (value, digits) => (value >>> 0).toString(16).padStart(digits, '0');

// The fields of each format, from bit 31 down: name and width.
const LAYOUTS = {
  r: [['opcode', 6], ['rs', 5], ['rt', 5], ['rd', 5], ['shamt', 5], ['funct', 6]],
  i: [['opcode', 6], ['rs', 5], ['rt', 5], ['imm', 16]],
  j: [['opcode', 6], ['target', 26]],
};

// The fields of a word in a format: [{name, from (the highest bit), width, value}].
export function fieldsOf(word, format) {
  let bit = 32;
  return LAYOUTS[format].map(([name, width]) => {
    bit -= width;
    return { name, from: bit + width - 1, width, value: Number((BigInt(word >>> 0) >> BigInt(bit)) & ((1n << BigInt(width)) - 1n)) };
  });
}

// The row of the instruction table a word is, as the decoder finds it:
// the opcode, then the field that tells the rows of that opcode apart.
export function rowOf(rows, word) {
  const opcode = word >>> 26;
  const funct = word & 63;
  const rt = (word >>> 16) & 31;
  return rows.find((row) => row.opcode === opcode
    && (row.selector === 'opcode' || (row.selector === 'funct' ? row.subcode === funct : row.subcode === rt))) || null;
}

// The source operand each field was written as: "rd=d rt=a rs=b" with the
// shape "d, a, b" gives rd the first operand, rt the second, rs the third.
export function operandFields(row) {
  const letters = row.shape.replace(/[^a-zA-Z]/g, '').split('');
  const fieldOf = {};
  for (const pair of row.fields.split(' ')) {
    const [field, operand] = pair.split('=');
    const name = field === 'imm' ? 'imm' : field;
    const letter = operand === 'offset' ? 'L' : operand[0];
    fieldOf[letter] = name;
  }
  return letters.map((letter) => fieldOf[letter] || null);
}

// What a field's value means: a register, a signed or unsigned immediate,
// a jump's address.
function fieldMeaning(field, row) {
  switch (field.name) {
    case 'rs': case 'rt': case 'rd': return `$${field.value}`;
    case 'imm': {
      const signed = field.value >= 0x8000 ? field.value - 0x10000 : field.value;
      return signed === field.value ? String(field.value) : `${field.value} = ${signed}`;
    }
    case 'target': return `0x${hex(field.value * 4, 4)}`;
    case 'opcode': return row ? row.mnemonic : '';
    case 'funct': return row && row.selector === 'funct' ? row.mnemonic : '';
    default: return String(field.value);
  }
}

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// The view of one word: heading, the bits by field, and the trace.
// what: {heading, word, address, rows (the reference's instructions),
// built (the trace's entry for this word, or null)}.
export function wordBox({ heading, word, address, rows, built }) {
  const box = element('div', 'word-box');
  box.append(element('div', 'word-heading', heading));
  const row = rowOf(rows, word);
  const format = row ? row.format : 'r';
  box.dataset.word = hex(word, 8);
  box.dataset.mnemonic = row ? row.mnemonic : '';
  const summary = element('div', 'word-summary');
  summary.append(element('code', 'word-hex', `0x${hex(word, 8)}`), document.createTextNode(` @ 0x${hex(address, 4)} `),
    element('strong', '', row ? `${row.mnemonic} ${row.shape}` : t('noRow')),
    document.createTextNode(row ? ` — ${t('formatName', format.toUpperCase())}` : ''));
  box.append(summary);

  const fields = fieldsOf(word, format);
  const bits = element('div', 'word-bits');
  bits.setAttribute('role', 'group');
  bits.setAttribute('aria-label', t('wordBits'));
  for (const field of fields) {
    const cell = element('div', `word-field f-${field.name}`);
    cell.dataset.field = field.name;
    cell.style.flexGrow = String(field.width);
    cell.append(element('span', 'field-name', t(`field_${field.name}`)));
    cell.append(element('span', 'field-bits', field.value.toString(2).padStart(field.width, '0')));
    const meaning = fieldMeaning(field, row);
    cell.append(element('span', 'field-value', `${field.value}${meaning && meaning !== String(field.value) ? ` (${meaning})` : ''}`));
    cell.title = `${t(`field_${field.name}`)}: ${t('bitsFromTo', field.from, field.from - field.width + 1)}`;
    bits.append(cell);
  }
  box.append(bits);

  if (built && row && built.word === (word >>> 0)) {
    const operands = operandFields(row);
    const trace = element('ol', 'word-trace');
    trace.setAttribute('aria-label', t('wordTrace'));
    built.tokens.forEach((token, i) => {
      const item = element('li');
      item.append(element('code', 'trace-line', token.trace.replace(/^\t/, '')));
      const field = i === 0 ? (row.selector === 'opcode' ? 'opcode' : row.selector) : operands[i - 1];
      if (field) {
        item.dataset.field = field;
        item.append(element('span', `trace-to f-${field}`, `→ ${t(`field_${field}`)}`));
      }
      trace.append(item);
    });
    const last = element('li', 'trace-word');
    last.append(element('code', 'trace-line', built.trace.replace(/^\t/, '')));
    trace.append(last);
    box.append(trace);
  } else if (!built && row) {
    box.append(element('p', 'empty', t('noTrace')));
  }
  return box;
}
