import type { ReactNode } from 'react';
import { parseWhatsAppFormatting, type FormatNode } from './whatsappFormat';

const tags = { bold: 'strong', italic: 'em', strike: 's', mono: 'code' } as const;

function render(nodes: FormatNode[], path: string): ReactNode[] {
  return nodes.map((node, index) => {
    if (typeof node === 'string') return node;
    const Tag = tags[node.style];
    const key = `${path}.${index}`;
    return <Tag key={key}>{render(node.children, key)}</Tag>;
  });
}

/** A message's text with WhatsApp's formatting shown; the text is rendered as text, never as markup. */
export function WhatsAppText({ text }: { text: string }) {
  return <>{render(parseWhatsAppFormatting(text), 'f')}</>;
}
