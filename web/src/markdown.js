// The hovers' Markdown as the page shows it: paragraphs, "- " items, and
// **strong** and `code` spans, all as text (a label's name is the
// learner's own).
export function markdownContent(markdown, className) {
  const box = document.createElement('div');
  if (className) box.className = className;
  for (const block of markdown.split(/\n\n+/)) {
    const lines = block.split('\n');
    const list = lines.every((l) => l.startsWith('- '));
    const parent = document.createElement(list ? 'ul' : 'p');
    for (const line of lines) {
      const target = list ? document.createElement('li') : parent;
      if (!list && target.childNodes.length) target.append(document.createElement('br'));
      inline(target, list ? line.slice(2) : line);
      if (list) parent.append(target);
    }
    box.append(parent);
  }
  return box;
}

// The **strong** and `code` spans of one line, into target.
export function inline(target, line) {
  for (const piece of line.split(/(\*\*[^*]+\*\*|`[^`]+`)/)) {
    if (!piece) continue;
    const strong = piece.startsWith('**') && piece.endsWith('**') && piece.length > 4;
    const code = piece.startsWith('`') && piece.endsWith('`') && piece.length > 2;
    const node = document.createElement(strong ? 'strong' : code ? 'code' : 'span');
    node.textContent = strong ? piece.slice(2, -2) : code ? piece.slice(1, -1) : piece;
    target.append(node);
  }
  return target;
}
