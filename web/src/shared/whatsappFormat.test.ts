import { describe, expect, it } from 'vitest';
import { parseWhatsAppFormatting, type FormatNode } from './whatsappFormat';

const b = (...children: FormatNode[]) => ({ style: 'bold' as const, children });
const i = (...children: FormatNode[]) => ({ style: 'italic' as const, children });
const s = (...children: FormatNode[]) => ({ style: 'strike' as const, children });
const m = (text: string) => ({ style: 'mono' as const, children: [text] });

describe('WhatsApp formatting', () => {
  it.each<[string, string, FormatNode[]]>([
    ['bold', 'Sale *today* only', ['Sale ', b('today'), ' only']],
    ['italic and strike', '_new_ ~old~ price', [i('new'), ' ', s('old'), ' price']],
    ['monospace keeps its markers', 'code ```a*b*c``` end', ['code ', m('a*b*c'), ' end']],
    ['nested', '*_both_*', [b(i('both'))]],
    ['punctuation beside a marker', '(*ok*), fine.', ['(', b('ok'), '), fine.']],
    ['a space after the opener is no format', '2 * 3 * 4', ['2 * 3 * 4']],
    ['inside a word is no format', 'snake_case_name and a*b*c', ['snake_case_name and a*b*c']],
    ['unclosed', '*half', ['*half']],
    ['never across lines', '*one\ntwo*', ['*one\ntwo*']],
    ['markup stays text', '*<img src=x onerror=alert(1)>*', [b('<img src=x onerror=alert(1)>')]],
  ])('%s', (_name, text, expected) => {
    expect(parseWhatsAppFormatting(text)).toEqual(expected);
  });
});
