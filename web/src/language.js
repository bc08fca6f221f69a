// Highlighting for the dialect: comments, labels, mnemonics and directives
// (the words come from the module's own tables), registers and constants.
import { StreamLanguage, HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { tags } from '@lezer/highlight';

export function dialect(vocabulary) {
  const mnemonics = new Set(vocabulary.mnemonics);
  const directives = new Set(vocabulary.directives);
  return StreamLanguage.define({
    name: 'mips',
    token(stream) {
      if (stream.eatSpace()) return null;
      if (stream.peek() === '#') {
        stream.skipToEnd();
        return 'comment';
      }
      if (stream.match(/^\$[0-9]*/)) return 'variableName.special';
      if (stream.match(/^&[0-9a-fA-F]*/) || stream.match(/^-?[0-9]+(?![A-Za-z])/)) return 'number';
      if (stream.match(/^[,()]/)) return 'punctuation';
      const word = stream.match(/^[^\s,():#]+/);
      if (!word) {
        stream.next();
        return null;
      }
      if (stream.peek() === ':') {
        stream.next();
        return 'labelName';
      }
      if (mnemonics.has(word[0])) return 'keyword';
      if (directives.has(word[0])) return 'meta';
      return 'name';
    },
    languageData: { commentTokens: { line: '#' } },
  });
}

export const dialectHighlight = syntaxHighlighting(
  HighlightStyle.define([
    { tag: tags.comment, color: 'var(--syntax-comment, #6a737d)', fontStyle: 'italic' },
    { tag: tags.keyword, color: 'var(--syntax-keyword, #005cc5)', fontWeight: 'bold' },
    { tag: tags.meta, color: 'var(--syntax-meta, #6f42c1)' },
    { tag: tags.labelName, color: 'var(--syntax-label, #b35900)' },
    { tag: tags.special(tags.variableName), color: 'var(--syntax-register, #22863a)' },
    { tag: tags.number, color: 'var(--syntax-number, #d73a49)' },
    { tag: tags.name, color: 'var(--syntax-name, #24292e)' },
  ]),
);
