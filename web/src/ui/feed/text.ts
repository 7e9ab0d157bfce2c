// The pieces of a post's text and the small texts of a card: tags, mentions and web links,
// relative times and media sizes.
import { createSignal } from 'solid-js';
import { formatDate, translate } from '../../i18n';

export type Run =
  | { kind: 'text'; text: string }
  | { kind: 'tag'; text: string }
  | { kind: 'mention'; text: string; username: string }
  | { kind: 'link'; text: string; href: string };

const RUNS = /(https?:\/\/\S+)|(#[\p{L}\p{N}_]+)|((?<![\p{L}\p{N}_])@[A-Za-z][A-Za-z0-9_]{2,31}(?![\p{L}\p{N}_]))/giu;
const LINK_SHOWN = 40;

/** Splits a text into plain runs, #tags, @mentions and http(s) links. */
export function textRuns(text: string): Run[] {
  const out: Run[] = [];
  let at = 0;
  for (const m of text.matchAll(RUNS)) {
    const start = m.index ?? 0;
    if (start > at) out.push({ kind: 'text', text: text.slice(at, start) });
    const piece = m[0];
    if (m[1]) {
      const bare = piece.replace(/^https?:\/\//i, '');
      out.push({ kind: 'link', href: piece, text: bare.length > LINK_SHOWN ? bare.slice(0, LINK_SHOWN) + '…' : bare });
    } else if (m[2]) out.push({ kind: 'tag', text: piece });
    else out.push({ kind: 'mention', text: piece, username: piece.slice(1).toLowerCase() });
    at = start + piece.length;
  }
  if (at < text.length) out.push({ kind: 'text', text: text.slice(at) });
  return out;
}

const [minute, setMinute] = createSignal(0);
let ticking = false;

/** The time now; read where it is shown, the text moves on once a minute. */
function shownNow(): number {
  if (!ticking) {
    ticking = true;
    setInterval(() => setMinute((n) => n + 1), 60000);
  }
  minute();
  return Date.now();
}

/** "now", minutes, hours, days, then the local date. */
export function relativeTime(at: number, now = shownNow()): string {
  const s = Math.max(0, Math.floor((now - at) / 1000));
  if (s < 60) return translate('now');
  if (s < 3600) return Math.floor(s / 60) + translate('minuteShort');
  if (s < 86400) return Math.floor(s / 3600) + translate('hourShort');
  if (s < 604800) return Math.floor(s / 86400) + translate('dayShort');
  return formatDate(at, { day: 'numeric', month: 'short', year: 'numeric' });
}

/** Media sizes in decimal units: megabytes with one decimal from 1000000 bytes, else kilobytes (at least 1). */
export function decimalSize(bytes: number): string {
  if (bytes >= 1000000) return (bytes / 1000000).toFixed(1) + ' MB';
  return Math.max(1, Math.round(bytes / 1000)) + ' KB';
}
