/**
 * The formatting WhatsApp applies to a message's text: *bold*, _italic_, ~strikethrough~ and
 * ```monospace```. A marker opens only at the start, after a space or punctuation, and before a
 * character that is not a space; it closes before the end, a space or punctuation, after a
 * character that is not a space, on the same line. Styles nest; monospace holds its text as is.
 * The result is a tree of plain strings, so the screen renders it as text, never as markup.
 */
export type FormatStyle = 'bold' | 'italic' | 'strike' | 'mono';
export type FormatNode = string | { style: FormatStyle; children: FormatNode[] };

const styles: Readonly<Record<string, FormatStyle>> = { '*': 'bold', _: 'italic', '~': 'strike' };
const MONO = '```';

const isSpace = (ch: string | undefined) => ch !== undefined && /\s/.test(ch);
/** A marker may sit here: at an edge, or beside a space or a punctuation mark. */
const isEdge = (ch: string | undefined) => ch === undefined || /[\s\p{P}\p{S}]/u.test(ch);

function closingOf(text: string, marker: string, from: number): number {
  for (let at = from; at < text.length; at += 1) {
    if (text[at] === '\n') return -1;
    if (text[at] === marker && !isSpace(text[at - 1]) && at > from && isEdge(text[at + 1])) return at;
  }
  return -1;
}

export function parseWhatsAppFormatting(text: string): FormatNode[] {
  const nodes: FormatNode[] = [];
  let plain = '';
  const flush = () => {
    if (plain) nodes.push(plain);
    plain = '';
  };
  let at = 0;
  while (at < text.length) {
    if (text.startsWith(MONO, at)) {
      const end = text.indexOf(MONO, at + MONO.length);
      if (end > at + MONO.length) {
        flush();
        nodes.push({ style: 'mono', children: [text.slice(at + MONO.length, end)] });
        at = end + MONO.length;
        continue;
      }
    }
    const ch = text[at];
    const style = styles[ch];
    if (style && isEdge(text[at - 1]) && !isSpace(text[at + 1]) && text[at + 1] !== ch) {
      const end = closingOf(text, ch, at + 1);
      if (end > 0) {
        flush();
        nodes.push({ style, children: parseWhatsAppFormatting(text.slice(at + 1, end)) });
        at = end + 1;
        continue;
      }
    }
    plain += ch;
    at += 1;
  }
  flush();
  return nodes;
}
